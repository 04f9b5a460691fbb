// Restoring while colleagues keep saving, on the real program: every save
// the program acknowledged is in the backup of the state before the next
// restore (or in the register when no restore followed), and every refused
// save is stored nowhere. Two restores in one second keep both backups of
// the state before, and no backup in the folder holds the session key.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

void einloggen(Browser& br, const std::string& name, const std::string& passwort) {
  br.cookies.clear();
  auto r = br.post("/login", {{"name", name}, {"passwort", passwort}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung " + name + " fehlgeschlagen");
}

// The path in "Der vorherige Stand ist gesichert unter „…“".
std::string vorher_pfad(const httplib::Result& r) {
  const std::string anfang = "Der vorherige Stand ist gesichert unter „";
  if (!r) return {};
  auto p = r->body.find(anfang);
  if (p == std::string::npos) return {};
  p += anfang.size();
  return r->body.substr(p, r->body.find("“", p) - p);
}

std::set<std::string> bezeichnungen(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  std::set<std::string> r;
  for (const auto& z : con.abfragen("SELECT bezeichnung FROM verarbeitung")) r.insert(z.text(0));
  return r;
}

// A running program with a company, three colleagues and a backup to
// restore from.
struct Buero {
  Betrieb b;
  Browser admin{b.port()};
  std::string sicherung;
  Buero() {
    if (!b.starten()) throw std::runtime_error("Start: " + b.ausgabe());
    einloggen(admin, ADMIN, PASSWORT);
    register_anlegen(admin, "Muster GmbH", {"Lohnverrechnung"});
    for (int i = 0; i < 3; ++i) {
      const std::string name = "kollege" + std::to_string(i);
      auto r = admin.post("/einrichtung/benutzer",
                          {{"name", name}, {"passwort", "kollege123"}, {"passwort2", "kollege123"}});
      if (!r || r->status != 200) throw std::runtime_error("Benutzer nicht angelegt");
    }
    sicherung = fs::path(gespeicherter_pfad(admin.post("/einrichtung/sicherung", {}))).filename().string();
    if (sicherung.empty()) throw std::runtime_error("keine Sicherung");
  }
};

struct Speichern {
  std::string name;
  Uhr::time_point gesendet, beantwortet;
  bool bestaetigt = false;
};

struct Wiederherstellung {
  Uhr::time_point gesendet, beantwortet;
  std::string vorher;
};

}  // namespace

// Three colleagues save new activities without pause while the
// administrator restores eight times.
TEST(SicherungSchritt, GleichzeitigeSpeicherungenUeberstehenJedeWiederherstellung) {
  Buero o;
  std::mutex m;
  std::vector<Speichern> speicherungen;
  std::vector<std::string> unerwartet;
  std::atomic<bool> ende{false};
  std::vector<std::thread> kollegen;
  for (int t = 0; t < 3; ++t) {
    kollegen.emplace_back([&, t] {
      Browser br(o.b.port());
      const std::string name = "kollege" + std::to_string(t);
      try {
        einloggen(br, name, "kollege123");
        for (int n = 0; !ende; ++n) {
          Speichern s;
          s.name = "K" + std::to_string(t) + "-" + std::to_string(n);
          s.gesendet = Uhr::now();
          auto r =
              br.post("/mandant/1/neu", {{"bezeichnung", s.name}, {"zweck", "Zweck"}},
                      {{"Referer", "http://127.0.0.1:" + std::to_string(o.b.port()) + "/mandant/1/neu"}});
          s.beantwortet = Uhr::now();
          const std::string ziel = r ? r->get_header_value("Location") : "";
          if (r && r->status == 302 && ziel == "/mandant/1") {
            s.bestaetigt = true;
          } else if (r && r->status == 302 && ziel.rfind("/login?weiter=", 0) == 0) {
            // Signed out by the restore: the way back leads to the form.
            if (ziel != "/login?weiter=/mandant/1/neu%3Fnicht_gespeichert%3D1" &&
                ziel != "/login?weiter=/mandant/1/neu?nicht_gespeichert=1") {
              std::lock_guard l(m);
              unerwartet.push_back("Umleitung " + ziel);
            }
            einloggen(br, name, "kollege123");
          } else if (r && r->status == 500) {
            // Refused with the database-error page and the form again.
            if (r->body.find("value=\"" + s.name + "\"") == std::string::npos) {
              std::lock_guard l(m);
              unerwartet.push_back("500 ohne Formular: " + r->body.substr(0, 300));
            }
          } else {
            std::lock_guard l(m);
            unerwartet.push_back(r ? std::to_string(r->status) + " " + ziel : "keine Antwort");
          }
          std::lock_guard l(m);
          speicherungen.push_back(s);
        }
      } catch (const std::exception& e) {
        std::lock_guard l(m);
        unerwartet.push_back(e.what());
      }
    });
  }

  std::vector<Wiederherstellung> runden;
  for (int k = 0; k < 8; ++k) {
    // Some saves between two restores.
    const size_t bisher = [&] {
      std::lock_guard l(m);
      return speicherungen.size();
    }();
    ASSERT_TRUE(warten_bis(
        [&] {
          std::lock_guard l(m);
          return speicherungen.size() >= bisher + 10 || !unerwartet.empty();
        },
        120))
        << "gewartet auf zehn Speicherungen vor der Wiederherstellung " << k;
    Wiederherstellung w;
    w.gesendet = Uhr::now();
    auto r = o.admin.post("/einrichtung/sicherung/wiederherstellen", {{"name", o.sicherung}});
    w.beantwortet = Uhr::now();
    w.vorher = vorher_pfad(r);
    ASSERT_FALSE(w.vorher.empty()) << (r ? r->body : "keine Antwort");
    runden.push_back(w);
    einloggen(o.admin, ADMIN, PASSWORT);
  }
  ASSERT_TRUE(warten_bis(
      [&] {
        std::lock_guard l(m);
        return !speicherungen.empty() && speicherungen.back().gesendet > runden.back().beantwortet;
      },
      120))
      << "gewartet auf eine Speicherung nach der letzten Wiederherstellung";
  ende = true;
  for (auto& t : kollegen) t.join();
  EXPECT_EQ(unerwartet, std::vector<std::string>{});

  // Every restore kept a backup of its own.
  std::set<std::string> vorher_dateien;
  for (const auto& w : runden) vorher_dateien.insert(w.vorher);
  EXPECT_EQ(vorher_dateien.size(), runden.size());
  EXPECT_EQ(mit_anfang(dateien(o.b.sicherung()), "verzeichnis_vor_wiederherstellung_").size(), runden.size());

  std::vector<std::set<std::string>> inhalt;
  for (const auto& w : runden) {
    EXPECT_EQ(integritaet(w.vorher), "ok") << w.vorher;
    inhalt.push_back(bezeichnungen(w.vorher));
  }
  EXPECT_EQ(integritaet(o.b.inst().db()), "ok");
  const auto jetzt = bezeichnungen(o.b.inst().db());

  size_t bestaetigt = 0, abgelehnt = 0;
  for (const auto& s : speicherungen) {
    // The first restore sent after the answer: the save is in its backup
    // of the state before, or in the one before it (it committed before
    // that restore took the lock, and only its answer came later).
    size_t k = 0;
    while (k < runden.size() && runden[k].gesendet <= s.beantwortet) ++k;
    bool gefunden = false, irgendwo = jetzt.count(s.name) > 0;
    for (size_t j = 0; j < runden.size(); ++j) {
      bool drin = inhalt[j].count(s.name) > 0;
      irgendwo = irgendwo || drin;
      if (drin && (j == k || j + 1 == k)) gefunden = true;
    }
    if (k == runden.size() && jetzt.count(s.name)) gefunden = true;
    if (s.bestaetigt) {
      ++bestaetigt;
      EXPECT_TRUE(gefunden) << s.name << " wurde bestätigt und ist nicht, wo es hingehört";
    } else {
      ++abgelehnt;
      EXPECT_FALSE(irgendwo) << s.name << " wurde abgelehnt und ist doch gespeichert";
    }
  }
  EXPECT_GT(bestaetigt, 80u);
  RecordProperty("bestaetigt", static_cast<int>(bestaetigt));
  RecordProperty("abgelehnt", static_cast<int>(abgelehnt));
}

// Two restores within one second (the program's clock held at one second)
// keep both backups of the state before: each holds its own state.
TEST(SicherungSchritt, ZweiWiederherstellungenInEinerSekunde) {
  Buero o;
  const auto ordner = [&] {
    return mit_anfang(dateien(o.b.sicherung()), "verzeichnis_vor_wiederherstellung_");
  };
  std::vector<std::string> vorher;
  std::vector<std::string> staende;
  const std::time_t sekunde = std::time(nullptr) + 3600;
  for (int k = 0; k < 6; ++k) {
    auto r = o.admin.post("/mandant/1/neu", {{"bezeichnung", "Vor Runde " + std::to_string(k)}});
    ASSERT_TRUE(r && r->status == 302);
    staende.push_back(register_abzug(o.b.inst().db()));
    if constexpr (UHR_VERSTELLBAR)
      datei_schreiben(o.b.inst() / ".testuhr", std::to_string(sekunde - std::time(nullptr)));
    r = o.admin.post("/einrichtung/sicherung/wiederherstellen", {{"name", o.sicherung}});
    vorher.push_back(vorher_pfad(r));
    ASSERT_FALSE(vorher.back().empty()) << (r ? r->body : "");
    einloggen(o.admin, ADMIN, PASSWORT);
    // Each restore adds one file; none replaced another.
    ASSERT_EQ(ordner().size(), vorher.size());
  }
  for (size_t k = 0; k < vorher.size(); ++k) EXPECT_EQ(register_abzug(vorher[k]), staende[k]) << vorher[k];
  if constexpr (UHR_VERSTELLBAR) {
    // The clock stood still: the names share their second and differ in
    // their ending.
    bool zweite = false;
    for (const auto& n : ordner()) zweite = zweite || n.find("-2.db") != std::string::npos;
    EXPECT_TRUE(zweite);
  }
  // The card lists them all.
  auto r = o.admin.get("/einrichtung");
  ASSERT_TRUE(r);
  for (const auto& v : vorher) EXPECT_TRUE(im_body(r, fs::path(v).filename().string())) << v;
}

// No file the program writes into the backup folder holds the session key
// of the live database: daily, by hand, before a restore; the restore makes
// a new one, and the restored register still signs everybody in anew.
TEST(SicherungSchritt, KeineSicherungHaeltDenSitzungsschluessel) {
  Buero o;
  ASSERT_FALSE(gespeicherter_pfad(o.admin.post("/einrichtung/sicherung", {})).empty());
  const std::string alt = sitzungsschluessel(o.b.inst().db());
  ASSERT_FALSE(alt.empty());
  auto r = o.admin.post("/einrichtung/sicherung/wiederherstellen", {{"name", o.sicherung}});
  ASSERT_FALSE(vorher_pfad(r).empty()) << (r ? r->body : "");
  const std::string neu = sitzungsschluessel(o.b.inst().db());
  EXPECT_NE(neu, alt);
  EXPECT_FALSE(neu.empty());
  einloggen(o.admin, ADMIN, PASSWORT);
  const auto namen = dateien(o.b.sicherung());
  EXPECT_FALSE(mit_anfang(namen, "verzeichnis_taeglich_").empty());
  EXPECT_FALSE(mit_anfang(namen, "verzeichnis_manuell_").empty());
  EXPECT_FALSE(mit_anfang(namen, "verzeichnis_vor_wiederherstellung_").empty());
  for (const auto& n : namen) {
    SCOPED_TRACE(n);
    EXPECT_EQ(sitzungsschluessel(o.b.sicherung(n)), "");
    const std::string bytes = datei_lesen(o.b.sicherung(n));
    EXPECT_EQ(bytes.find(alt), std::string::npos);
    EXPECT_EQ(bytes.find(neu), std::string::npos);
  }
  // The card says what the copies hold.
  r = o.admin.get("/einrichtung");
  EXPECT_TRUE(im_body(r,
                      "<b>Jede Sicherung enthält das ganze Verzeichnis und die Passwort-Hashes aller "
                      "Benutzer</b> (nicht den Sitzungsschlüssel). Sicherungen und heruntergeladene Kopien "
                      "deshalb an einem sicheren Ort aufbewahren, zu dem nur Berechtigte Zugang haben."));
}

// The program ends hard (kill -9) at each stage of a restore: while the
// file is prepared, while the state before is copied under the lock, while
// the rows are replaced. After the next start the register is whole and is
// either the state before or the restored one; no temporary file is left.
TEST(SicherungSchritt, AbbruchWaehrendDesWiederherstellens) {
  Buero o;
  {
    // A register large enough that each stage takes a moment.
    auto con = db::Verbindung::oeffnen(o.b.inst().db(), false);
    con.ausfuehren(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "INSERT INTO verarbeitung (mandant_id, bezeichnung, notizen, updated) "
        "SELECT 1, 'Groß ' || i, printf('%.2000c', 'x'), '2026-01-01T00:00:00' FROM n");
    con.commit();
  }
  const std::string gross =
      fs::path(gespeicherter_pfad(o.admin.post("/einrichtung/sicherung", {}))).filename().string();
  ASSERT_FALSE(gross.empty());
  const std::string wiederhergestellt = register_abzug(o.b.sicherung(gross));
  const std::vector<std::string> stufen = {".zwischen-", "verzeichnis_vor_wiederherstellung_*.teil",
                                           "verzeichnis_vor_wiederherstellung_*.db"};
  auto gefunden = [&](const std::string& stufe) {
    const bool teil = stufe.find(".teil") != std::string::npos,
               fertig = stufe.find("*.db") != std::string::npos;
    for (const auto& n : dateien(o.b.sicherung())) {
      if (!teil && !fertig && n.rfind(stufe, 0) == 0) return true;
      if (n.rfind("verzeichnis_vor_wiederherstellung_", 0) != 0) continue;
      const bool endet_teil = n.size() > 5 && n.compare(n.size() - 5, 5, ".teil") == 0;
      if ((teil && endet_teil) || (fertig && !endet_teil)) return true;
    }
    return false;
  };
  for (size_t k = 0; k < stufen.size(); ++k) {
    SCOPED_TRACE(stufen[k]);
    // The state before differs from the backup.
    auto r = o.admin.post("/mandant/1/neu", {{"bezeichnung", "Vor dem Abbruch " + std::to_string(k)}});
    ASSERT_TRUE(r && r->status == 302);
    for (const auto& n : mit_anfang(dateien(o.b.sicherung()), "verzeichnis_vor_wiederherstellung_"))
      fs::remove(o.b.sicherung(n));
    const std::string vorher = register_abzug(o.b.inst().db());
    ASSERT_NE(vorher, wiederhergestellt);
    const std::string cookie = cookie_kopf(o.admin);
    const int port = o.b.port();
    std::thread anfrage([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      c.Post("/einrichtung/sicherung/wiederherstellen",
             {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}}, "name=" + gross,
             "application/x-www-form-urlencoded");
    });
    // A stage that passed too quickly to be seen: the last one is there.
    const bool erreicht = warten_bis([&] { return gefunden(stufen[k]) || gefunden(stufen.back()); }, 120);
    o.b.stoppen();
    anfrage.join();
    ASSERT_TRUE(o.b.starten()) << o.b.ausgabe();
    EXPECT_EQ(integritaet(o.b.inst().db()), "ok");
    const std::string danach = register_abzug(o.b.inst().db());
    EXPECT_TRUE(danach == vorher || danach == wiederhergestellt) << "Stufe erreicht: " << erreicht;
    // The start clears what the copy left.
    for (const auto& n : dateien(o.b.sicherung())) {
      EXPECT_NE(n[0], '.') << n;
      EXPECT_EQ(n.find(".teil"), std::string::npos) << n;
    }
    // The register is used as before. The journal of a transaction ended
    // before its commit began may stay until the next write (SQLite keeps
    // its header empty until then, so it is no hot journal); that write
    // takes it over and removes it.
    einloggen(o.admin, ADMIN, PASSWORT);
    EXPECT_EQ(o.admin.get("/mandant/1")->status, 200);
    r = o.admin.post("/mandant/1/neu", {{"bezeichnung", "Nach dem Abbruch " + std::to_string(k)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_FALSE(fs::exists(o.b.inst().db() + "-journal"));
    EXPECT_EQ(integritaet(o.b.inst().db()), "ok");
  }
}
