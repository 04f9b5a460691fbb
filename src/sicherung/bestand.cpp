// Backup names and the listing of the backup folder, and the one function
// that makes a backup of the active database.
#include "sicherung/bestand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "common/text.h"
#include "platform/datei.h"
#include "platform/zeit.h"
#include "server/pfade.h"
#include "sicherung/kopie.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

constexpr std::string_view PRAEFIX = "verzeichnis_";
constexpr std::string_view ENDUNG = ".db";
// YYYY-MM-DD_HHMMSS
constexpr size_t STEMPEL_LAENGE = 17;
// Copies of one reason within one second, "-2" to "-9999".
constexpr int FOLGE_HOECHSTENS = 9999;

// Two backups at once would share their temporary file and their name.
std::mutex sicherungs_sperre;

// False for an empty text, which all_of alone would accept.
bool ziffern(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only letters, digits, ".", "-" and "_": a name that can never leave the
// folder (".." cannot stand at its start, which is "verzeichnis_").
bool harmlos(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

}  // namespace

std::string sicherungs_name(const std::string& grund, std::time_t zeit, int folge) {
  std::tm tm = lokalzeit(zeit);
  char stempel[64];
  std::snprintf(stempel, sizeof stempel, "%04d-%02d-%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const std::string zaehler = folge > 1 ? "-" + std::to_string(folge) : std::string();
  return std::string(PRAEFIX) + grund + "_" + stempel + zaehler + std::string(ENDUNG);
}

std::optional<Sicherung> sicherung_aus_name(const std::string& name) {
  if (!beginnt_mit(name, PRAEFIX) || !endet_mit(name, ENDUNG) || !harmlos(name)) return std::nullopt;
  const size_t mitte_laenge = name.size() - PRAEFIX.size() - ENDUNG.size();
  std::string mitte = name.substr(PRAEFIX.size(), mitte_laenge);
  // The n-th copy of one second: "-n" after the stamp.
  int folge = 1;
  const size_t strich = mitte.rfind('-');
  if (strich != std::string::npos && strich + 1 < mitte.size() && strich + 5 >= mitte.size() &&
      ziffern(std::string_view(mitte).substr(strich + 1)) && mitte[strich + 1] != '0') {
    folge = std::stoi(mitte.substr(strich + 1));
    if (folge < 2) return std::nullopt;
    mitte.resize(strich);
  }
  if (mitte.size() < STEMPEL_LAENGE + 2) return std::nullopt;
  const std::string stempel = mitte.substr(mitte.size() - STEMPEL_LAENGE);
  const std::string grund = mitte.substr(0, mitte.size() - STEMPEL_LAENGE - 1);
  if (mitte[mitte.size() - STEMPEL_LAENGE - 1] != '_' || grund.empty()) return std::nullopt;
  auto tag = datum_lesen(std::string_view(stempel).substr(0, 10));
  const std::string_view zeit = std::string_view(stempel).substr(11);
  if (!tag || stempel[4] != '-' || stempel[10] != '_' || !ziffern(zeit)) return std::nullopt;
  Sicherung s;
  s.name = name;
  s.grund = grund;
  s.stempel = stempel;
  s.tag = *tag;
  s.folge = folge;
  return s;
}

std::string sicherungs_ordner(const std::string& db_pfad) {
  return pfadtext(dateipfad(db_pfad).parent_path() / SICHERUNGS_ORDNER);
}

std::vector<Sicherung> sicherungen(const std::string& ordner) {
  std::vector<Sicherung> liste;
  const fs::path o = dateipfad(ordner);
  std::error_code ec;
  if (!fs::is_directory(o, ec)) return liste;
  for (const auto& e : fs::directory_iterator(o)) {
    std::error_code ec2;
    if (!e.is_regular_file(ec2)) continue;
    auto s = sicherung_aus_name(pfadtext(e.path().filename()));
    if (!s) continue;
    s->pfad = pfadtext(e.path());
    s->groesse = e.file_size(ec2);
    if (ec2) s->groesse = 0;
    liste.push_back(std::move(*s));
  }
  std::sort(liste.begin(), liste.end(), [](const Sicherung& a, const Sicherung& b) {
    if (a.stempel != b.stempel) return a.stempel > b.stempel;
    return a.folge != b.folge ? a.folge > b.folge : a.name > b.name;
  });
  return liste;
}

std::optional<Sicherung> sicherung_finden(const std::string& ordner, const std::string& name) {
  // Tested before the paths are joined: joining an absolute path would replace the folder.
  auto s = sicherung_aus_name(name);
  if (!s) return std::nullopt;
  const fs::path p = dateipfad(ordner) / dateipfad(name);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  s->pfad = pfadtext(p);
  s->groesse = fs::file_size(p, ec);
  if (ec) s->groesse = 0;
  return s;
}

// Takes no lock, so call it only while no copy is being written into this folder. A file that
// cannot be removed is skipped and stays for a later call.
void reste_entfernen(const std::string& ordner) {
  std::error_code ec;
  const fs::path o = dateipfad(ordner);
  if (!fs::is_directory(o, ec)) return;
  for (const auto& e : fs::directory_iterator(o, ec)) {
    const std::string name = pfadtext(e.path().filename());
    if (endet_mit(name, ".teil") || endet_mit(name, ".teil-journal") || beginnt_mit(name, ".zwischen-")) {
      std::error_code ec2;
      fs::remove(e.path(), ec2);
    }
  }
}

std::string sicherungs_art(const std::string& grund) {
  if (grund == GRUND_TAEGLICH) return "täglich";
  if (grund == GRUND_MANUELL) return "von Hand";
  if (grund == GRUND_VOR_WIEDERHERSTELLUNG) return "vor dem Wiederherstellen";
  // Compared by its beginning, since the version follows: "vor_update_1.3.1" yields "1.3.1". An
  // unknown reason is shown as it stands.
  if (beginnt_mit(grund, GRUND_VOR_UPDATE))
    return "vor dem Update (Version " + grund.substr(std::string_view(GRUND_VOR_UPDATE).size()) + ")";
  return grund;
}

// "2024-05-01_093000" becomes "01.05.2024 09:30"; the seconds are dropped. A text too short for a
// stamp comes back unchanged, which keeps substr within range.
std::string stempel_anzeige(const std::string& stempel) {
  if (stempel.size() < STEMPEL_LAENGE) return stempel;
  return stempel.substr(8, 2) + "." + stempel.substr(5, 2) + "." + stempel.substr(0, 4) + " " +
         stempel.substr(11, 2) + ":" + stempel.substr(13, 2);
}

std::string datenbank_sichern(const std::string& grund, const std::string& pfad) {
  std::lock_guard sperre(sicherungs_sperre);
  const std::string db_pfad = pfad.empty() ? DB_PATH() : pfad;
  const fs::path ordner = dateipfad(sicherungs_ordner(db_pfad));
  std::error_code ec;
  fs::create_directories(ordner, ec);
  if (ec)
    throw SicherungsFehler("Der Ordner „" + pfadtext(ordner) + "“ lässt sich nicht anlegen: " +
                           dateifehler_text(ec));
  // A name of its own: two copies in one second (two restores, a restore
  // right after "Jetzt sichern") would otherwise replace each other. The
  // lock above keeps the program's own copies apart.
  const std::time_t jetzt = std::time(nullptr);
  fs::path ziel;
  for (int folge = 1;; ++folge) {
    ziel = ordner / dateipfad(sicherungs_name(grund, jetzt, folge));
    std::error_code ec2;
    if (!fs::exists(ziel, ec2) && !ec2) break;
    if (ec2 || folge >= FOLGE_HOECHSTENS)
      throw SicherungsFehler("Im Ordner „" + pfadtext(ordner) + "“ ist kein freier Name für die Sicherung (" +
                             (ec2 ? dateifehler_text(ec2) : pfadtext(ziel.filename())) + ")");
  }
  // Whatever leaves the live database goes without the session key: the
  // folder is copied to USB disks and network drives.
  kopie_schreiben(db_pfad, pfadtext(ziel), true);
  return pfadtext(ziel);
}

}  // namespace taverdo
