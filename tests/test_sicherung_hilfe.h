// Helpers of the backup tests: the real program in a folder of its own
// (optionally with its wall clock moved to a faked day), uploads as a
// browser sends them, and readers of registers and backup folders.
#pragma once
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hilfe/testserver.h"
#include "server/db.h"
#include "test_update_hilfe.h"

// A namespace of their own: other test files have helpers of the same name.
namespace taverdo::test::sicherung {

using update::ADMIN;
using update::anmelden;
using update::im_body;
using update::Installation;
using update::PASSWORT;

// Waits until the condition holds (true) or the time is up (false).
inline bool warten_bis(const std::function<bool()>& bedingung, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (std::chrono::steady_clock::now() < bis) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return bedingung();
}

// How often the text occurs.
inline size_t anzahl(const std::string& text, const std::string& teil) {
  size_t n = 0;
  for (size_t p = text.find(teil); p != std::string::npos; p = text.find(teil, p + teil.size())) ++n;
  return n;
}

// The seconds by which the clock must move so that now is the day (local
// time) at the hour.
inline long long verschiebung_fuer(int jahr, int monat, int tag, int stunde = 10) {
  std::tm tm{};
  tm.tm_year = jahr - 1900;
  tm.tm_mon = monat - 1;
  tm.tm_mday = tag;
  tm.tm_hour = stunde;
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm)) - static_cast<long long>(std::time(nullptr));
}

// The program's wall clock can be moved (a preloaded library on Linux;
// Windows has no such thing).
#ifdef TAVERDO_TESTUHR
inline constexpr bool UHR_VERSTELLBAR = true;
#else
inline constexpr bool UHR_VERSTELLBAR = false;
#endif
inline constexpr const char* OHNE_TESTUHR = "die Uhr des Programms lässt sich hier nicht verstellen (LD_PRELOAD)";

// The installation of the program with its own port; the program runs with
// a wall clock that the test sets to a day.
class Betrieb {
 public:
  Betrieb() : port_(freier_port()), inst_("[server]\nport = " + std::to_string(port_) + "\nnetzwerk = nein\n") {
    uhr_ = inst_ / ".testuhr";
    datei_schreiben(uhr_, "0");
  }
  ~Betrieb() { stoppen(); }

  const Installation& inst() const { return inst_; }
  int port() const { return port_; }
  std::string sicherung(const std::string& name = {}) const {
    return inst_ / ("sicherung" + (name.empty() ? std::string() : "/" + name));
  }

  // The program's clock shows the day at 10:00 from now on.
  void tag_setzen(int jahr, int monat, int tag) {
    datei_schreiben(uhr_, std::to_string(verschiebung_fuer(jahr, monat, tag)));
  }

  // Starts the program and waits for it to answer.
  bool starten() {
    stoppen();
    auto umgebung = update::saubere_umgebung();
#ifdef TAVERDO_TESTUHR
    umgebung["LD_PRELOAD"] = TAVERDO_TESTUHR;
    umgebung["TAVERDO_TESTUHR"] = uhr_;
#endif
    // A sanitizer build checks that its runtime comes first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    umgebung["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                               "verify_asan_link_order=0";
    p_ = std::make_unique<LaufendesProgramm>(std::vector<std::string>{}, umgebung, inst_.programm());
    return p_->warten_auf_port(port_);
  }
  void stoppen() { p_.reset(); }
  std::string ausgabe() const { return p_ ? p_->ausgabe() : std::string(); }
  LaufendesProgramm& programm() { return *p_; }

 private:
  int port_;
  Installation inst_;
  std::string uhr_;
  std::unique_ptr<LaufendesProgramm> p_;
};

// The file names in a folder, sorted (none when it does not exist).
inline std::vector<std::string> dateien(const std::string& ordner) {
  std::vector<std::string> r;
  std::error_code ec;
  if (!std::filesystem::is_directory(ordner, ec)) return r;
  for (const auto& e : std::filesystem::directory_iterator(ordner)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Only the names that begin with the text.
inline std::vector<std::string> mit_anfang(const std::vector<std::string>& namen, const std::string& anfang) {
  std::vector<std::string> r;
  for (const auto& n : namen)
    if (n.rfind(anfang, 0) == 0) r.push_back(n);
  return r;
}

// The days (YYYY-MM-DD) of the daily backups in the folder, sorted.
inline std::vector<std::string> taegliche_tage(const std::string& ordner) {
  std::vector<std::string> r;
  const std::string anfang = "verzeichnis_taeglich_";
  for (const auto& n : mit_anfang(dateien(ordner), anfang)) r.push_back(n.substr(anfang.size(), 10));
  return r;
}

// Every row of every table of the register as text, in a fixed order,
// without the session key (which a restore renews on purpose).
inline std::string register_abzug(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  std::string s;
  for (const auto& t : con.abfragen("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const std::string tabelle = t.text(0);
    if (tabelle == "sqlite_sequence") continue;
    s += "[" + tabelle + "]\n";
    for (const auto& z : con.abfragen("SELECT * FROM \"" + tabelle + "\" ORDER BY rowid")) {
      if (tabelle == "einstellung" && z.text("schluessel") == "secret_key") continue;
      for (size_t i = 0; i < z.groesse(); ++i) s += z.namen()[i] + "=" + z.text(i) + "|";
      s += "\n";
    }
  }
  return s;
}

// The stored session key of a database file.
inline std::string sitzungsschluessel(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  auto z = con.eine("SELECT wert FROM einstellung WHERE schluessel = 'secret_key'");
  return z ? z->text(0) : std::string();
}

// PRAGMA integrity_check of a file.
inline std::string integritaet(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  auto z = con.eine("PRAGMA integrity_check");
  return z ? z->text(0) : std::string();
}

inline std::uint64_t inode(const std::string& pfad) { return dateinummer(pfad); }

// The Cookie header of a browser.
inline std::string cookie_kopf(const Browser& b) {
  std::string c;
  for (const auto& [k, v] : b.cookies) c += (c.empty() ? "" : "; ") + k + "=" + v;
  return c;
}

// A file upload as a browser sends the form: multipart/form-data with the
// browser's cookies and Origin. A deleted cookie is dropped from b.
inline httplib::Result hochladen(Browser& b, const std::string& pfad, const std::string& dateiname,
                                 const std::string& inhalt) {
  httplib::Client c("127.0.0.1", b.port);
  c.set_read_timeout(60, 0);
  httplib::Headers kopf{{"Origin", "http://127.0.0.1:" + std::to_string(b.port)}};
  if (!b.cookies.empty()) kopf.emplace("Cookie", cookie_kopf(b));
  httplib::MultipartFormDataItems teile{{"datei", inhalt, dateiname, "application/octet-stream"}};
  auto r = c.Post(pfad.c_str(), kopf, teile);
  if (r)
    for (const auto& [k, v] : r->headers)
      if (k == "Set-Cookie" && v.find("Max-Age=0") != std::string::npos) b.cookies.erase(v.substr(0, v.find('=')));
  return r;
}

// A company with activities, through the pages as a user makes them.
inline void register_anlegen(Browser& b, const std::string& firma, const std::vector<std::string>& taetigkeiten) {
  auto r = b.post("/mandant/neu", {{"name", firma}, {"rolle", "Verantwortlicher"}});
  if (!r || r->status != 302) throw std::runtime_error("Unternehmen nicht angelegt");
  for (const auto& t : taetigkeiten) {
    r = b.post("/mandant/1/neu", {{"bezeichnung", t}, {"zweck", "Zweck von " + t}});
    if (!r || r->status != 302) throw std::runtime_error("Tätigkeit nicht angelegt");
  }
}

// The path in the message "Sicherung gespeichert: „…“."
inline std::string gespeicherter_pfad(const httplib::Result& r) {
  const std::string anfang = "Sicherung gespeichert: „";
  if (!r) return {};
  auto p = r->body.find(anfang);
  if (p == std::string::npos) return {};
  p += anfang.size();
  return r->body.substr(p, r->body.find("“", p) - p);
}

}  // namespace taverdo::test::sicherung
