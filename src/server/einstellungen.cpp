// verzeichnis.ini (a small INI reader and writer of our own), the choice of
// the active database at start and the server settings of the start-up.
#include "server/einstellungen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "platform/texte.h"
#include "server/konsole.h"
#include "server/konstanten.h"
#include "server/pfade.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

constexpr const char* QUELLE_START = "Startparameter (Verknüpfung)";
constexpr const char* QUELLE_UMGEBUNG = "Umgebungsvariable VVZ_DB";
constexpr const char* QUELLE_INI = "verzeichnis.ini";

// A settings file is a few hundred bytes; whatever lies beyond this is not
// read, so that a stray huge file cannot hold up every settings look-up.
constexpr std::streamsize INI_HOECHSTENS = 1 << 20;

// The value of a variable, or the empty text when it is unset.
std::string umgebung(const char* name) { return plattform::umgebung(name).value_or(std::string()); }

bool ist_gueltiges_utf8(std::string_view s) { return utf8_bereinigen(s) == s; }

Ini::Abschnitt* abschnitt_finden(Ini& ini, const std::string& name) {
  for (auto& a : ini.abschnitte)
    if (a.name == name) return &a;
  return nullptr;
}

// Lines end at CR LF, LF or a lone CR, as editors on any system write them.
std::vector<std::string_view> zeilen(std::string_view text) {
  std::vector<std::string_view> r;
  size_t a = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    r.push_back(text.substr(a, i - a));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    a = i + 1;
  }
  if (a < text.size()) r.push_back(text.substr(a));
  return r;
}

// A file-system error as the system states it, with the file it concerns;
// the callers put it into their own message.
[[noreturn]] void dateifehler(std::error_code ec) {
  if (!ec) ec = std::make_error_code(std::errc::io_error);
  throw std::runtime_error(ec.message() + ": " + CONFIG_PATH());
}

std::error_code letzter_fehler() { return {errno, std::generic_category()}; }

// Writes the whole file beside the old one and renames it over it, so that a
// failed write (disk full, quota) leaves the old settings as they were.
void datei_ersetzen(const std::string& text) {
  static std::atomic<unsigned> zaehler{0};
  const std::string ziel = CONFIG_PATH();
  const std::string neu = ziel + ".neu-" + std::to_string(plattform::prozess_id()) + "-" +
                          std::to_string(zaehler.fetch_add(1));
  errno = 0;
  std::FILE* f = plattform::datei_oeffnen(neu, "wb");
  if (!f) dateifehler(letzter_fehler());
  // On the disk before the rename, or a power loss could leave an empty file.
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && plattform::auf_platte_schreiben(f);
  std::error_code ec = letzter_fehler();
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    ec = letzter_fehler();
  }
  std::error_code weg;
  if (!ok) {
    fs::remove(plattform::pfad(neu), weg);
    dateifehler(ec);
  }
  plattform::ersetzen_umbenennen(plattform::pfad(neu), plattform::pfad(ziel), ec);
  if (ec) {
    fs::remove(plattform::pfad(neu), weg);
    dateifehler(ec);
  }
}

std::string absolut_zum_arbeitsordner(const std::string& pfad) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return absoluter_pfad(pfad, ec ? std::string() : plattform::pfadtext(cwd));
}

}  // namespace

std::optional<std::string> Ini::wert(const std::string& abschnitt, const std::string& key) const {
  std::string k = lower_ascii(key);
  for (const auto& a : abschnitte) {
    if (a.name != abschnitt) continue;
    for (const auto& [name, w] : a.werte)
      if (name == k) return w;
  }
  return std::nullopt;
}

Ini ini_parsen(std::string_view text) {
  Ini ini;
  if (beginnt_mit(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  // Index of the section that receives key lines; none before the first
  // header and after a header that could not be read, so that keys never
  // land in a section they were not written under.
  size_t aktuell = std::string::npos;
  for (std::string_view roh : zeilen(text)) {
    std::string zeile = trim(roh);
    if (zeile.empty() || zeile[0] == ';' || zeile[0] == '#') continue;
    bool lesbar = ist_gueltiges_utf8(zeile) && zeile.find('\0') == std::string::npos;
    if (zeile[0] == '[') {
      aktuell = std::string::npos;
      // Whatever follows the closing bracket (a note someone added) is
      // ignored; a line without one is not a header.
      size_t zu = zeile.rfind(']');
      if (!lesbar || zu == std::string::npos || zu < 2) continue;
      std::string name = trim(std::string_view(zeile).substr(1, zu - 1));
      if (name.empty()) continue;
      Ini::Abschnitt* vorhanden = abschnitt_finden(ini, name);
      if (!vorhanden) {
        ini.abschnitte.push_back({name, {}});
        vorhanden = &ini.abschnitte.back();
      }
      aktuell = static_cast<size_t>(vorhanden - ini.abschnitte.data());
      continue;
    }
    if (!lesbar || aktuell == std::string::npos) continue;
    size_t trenner = zeile.find_first_of("=:");
    if (trenner == std::string::npos) continue;
    std::string key = lower_ascii(trim(std::string_view(zeile).substr(0, trenner)));
    if (key.empty()) continue;
    std::string wert = trim(std::string_view(zeile).substr(trenner + 1));
    auto& werte = ini.abschnitte[aktuell].werte;
    bool schon_da = false;
    for (const auto& [k, w] : werte) schon_da = schon_da || k == key;
    // A repeated key is the part that "could not be read": the first wins.
    if (!schon_da) werte.emplace_back(std::move(key), std::move(wert));
  }
  return ini;
}

std::string ini_text(const Ini& ini) {
  // Line ends as the system's editor expects them (the reader takes both).
  const std::string nl = plattform::ZEILENENDE;
  std::string s = std::string("; Einstellungen von ") + PROGRAMMNAME + nl;
  for (const auto& a : ini.abschnitte) {
    s += "[" + a.name + "]" + nl;
    for (const auto& [k, w] : a.werte) s += k + " = " + w + nl;
    s += nl;
  }
  return s;
}

Ini ini_lesen() {
  try {
    std::ifstream f(plattform::pfad(CONFIG_PATH()), std::ios::binary);
    if (!f) return {};
    // Read in small steps up to the limit: a buffer of the limit's size
    // would be a megabyte touched (and kept by the allocator) for a file of
    // a few lines.
    std::string inhalt;
    char stueck[4096];
    while (inhalt.size() < static_cast<size_t>(INI_HOECHSTENS)) {
      const std::streamsize rest = INI_HOECHSTENS - static_cast<std::streamsize>(inhalt.size());
      f.read(stueck, std::min<std::streamsize>(rest, sizeof stueck));
      if (f.gcount() <= 0) break;
      inhalt.append(stueck, static_cast<size_t>(f.gcount()));
    }
    return ini_parsen(inhalt);
  } catch (...) {
    // Unreadable counts as absent, whatever the reason.
    return {};
  }
}

void ini_schreiben(const std::string& abschnitt,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& werte) {
  Ini ini = ini_lesen();
  Ini::Abschnitt* a = abschnitt_finden(ini, abschnitt);
  if (!a) {
    ini.abschnitte.push_back({abschnitt, {}});
    a = &ini.abschnitte.back();
  }
  for (const auto& [key_roh, wert] : werte) {
    std::string key = lower_ascii(key_roh);
    auto pos = a->werte.begin();
    while (pos != a->werte.end() && pos->first != key) ++pos;
    if (!wert) {
      if (pos != a->werte.end()) a->werte.erase(pos);
      continue;
    }
    // A line break would end the value and turn its rest into lines of
    // their own; such a value cannot be kept in this file.
    if (wert->find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("Der Wert für „" + key + "“ darf keinen Zeilenumbruch enthalten.");
    if (pos != a->werte.end())
      pos->second = *wert;
    else
      a->werte.emplace_back(key, *wert);
  }
  if (a->werte.empty()) ini.abschnitte.erase(ini.abschnitte.begin() + (a - ini.abschnitte.data()));

  std::error_code ec;
  if (ini.abschnitte.empty()) {
    // Never leave an empty settings file behind.
    const fs::path datei = plattform::pfad(CONFIG_PATH());
    if (fs::symlink_status(datei, ec).type() != fs::file_type::not_found) {
      fs::remove(datei, ec);
      if (ec) dateifehler(ec);
    }
    return;
  }
  datei_ersetzen(ini_text(ini));
}

std::pair<std::string, std::string> datenbank_pfad_ermitteln(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    // The target of a console backup is no database to work on.
    if (args[i] == "--sicherung") {
      ++i;
      continue;
    }
    std::string klein = lower_ascii(args[i]);
    for (const char* endung : DB_ENDUNGEN)
      if (endet_mit(klein, endung)) return {absolut_zum_arbeitsordner(args[i]), QUELLE_START};
  }
  if (std::string v = umgebung("VVZ_DB"); !v.empty()) return {absolut_zum_arbeitsordner(v), QUELLE_UMGEBUNG};
  if (auto p = ini_lesen().wert("datenbank", "pfad")) {
    std::string s = trim(*p);
    size_t a = 0, b = s.size();
    while (a < b && s[a] == '"') ++a;
    while (b > a && s[b - 1] == '"') --b;
    s = s.substr(a, b - a);
    // The file may have been written on Windows, where "\" separates the
    // folders: daten\x.db must mean the folder daten here too.
    if (!s.empty()) return {absoluter_pfad(plattform::trenner_angleichen(s), BASE_DIR()), QUELLE_INI};
  }
  return {STANDARD_DB(), plattform::QUELLE_STANDARD};
}

void datenbank_merken(const std::string& pfad) {
  std::string standard = STANDARD_DB();
  std::string normal = absoluter_pfad(pfad, BASE_DIR());
  // The Windows rule (case and separators ignored) decides on Windows; here
  // two names that differ in case are two files, and treating the other one
  // as the standard file would switch databases at the next start.
  bool ist_standard =
      pfad_normalisiert(normal) == pfad_normalisiert(standard) && plattform::dieselbe_datei(normal, standard);
  if (ist_standard) {
    ini_schreiben("datenbank", {{"pfad", std::nullopt}});
    db_quelle_setzen(plattform::QUELLE_STANDARD);
  } else {
    ini_schreiben("datenbank", {{"pfad", pfad}});
    db_quelle_setzen(QUELLE_INI);
  }
}

bool ist_aus(const std::string& wert) {
  std::string w = lower_ascii(trim(wert));
  return w == "nein" || w == "no" || w == "0" || w == "false";
}

std::optional<int> port_aus_text(const std::string& text) {
  auto wert = ganzzahl(text);
  if (!wert || *wert < 1 || *wert > 65535) return std::nullopt;
  return static_cast<int>(*wert);
}

std::string port_meldung(const std::string& port_text) {
  return "Der Port muss eine Zahl zwischen 1 und 65535 sein (ist: „" + port_text +
         "“). Bitte VVZ_PORT bzw. „port“ in verzeichnis.ini korrigieren.";
}

ServerEinstellungen server_einstellungen() {
  Ini ini = ini_lesen();
  auto netz_wert = ini.wert("server", "netzwerk");
  bool netzwerk = !(netz_wert && ist_aus(*netz_wert));

  ServerEinstellungen s;
  s.host = umgebung("VVZ_HOST");
  if (s.host.empty()) s.host = netzwerk ? "0.0.0.0" : "127.0.0.1";

  std::string port_text = umgebung("VVZ_PORT");
  if (port_text.empty()) port_text = trim(ini.wert("server", "port").value_or(""));
  if (!port_text.empty()) {
    auto port = port_aus_text(port_text);
    if (!port) fehler_beenden(port_meldung(port_text));
    s.port = *port;
  }
  // Only a program for this computer alone that was given no port may move
  // to a neighbouring one.
  s.fest = !port_text.empty() || s.host != "127.0.0.1";
  return s;
}

}  // namespace taverdo
