// The database backup before an update, through SQLite's online backup.
#include "update/sicherung.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/pfad.h"
#include "server/db.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "update/dateien.h"
#include "update/system.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// All pages in one step, under one read lock: a copy in several steps
// would start over whenever another connection writes in between.
constexpr int ALLE_SEITEN = -1;
constexpr int BELEGT_VERSUCHE = 150;

void kopieren(db::Verbindung& quelle, db::Verbindung& ziel) {
  sqlite3_backup* b = sqlite3_backup_init(ziel.roh(), "main", quelle.roh(), "main");
  if (!b) throw db::Fehler(sqlite3_errmsg(ziel.roh()));
  int rc = SQLITE_OK, belegt = 0;
  while (true) {
    rc = sqlite3_backup_step(b, ALLE_SEITEN);
    if (rc == SQLITE_OK) continue;
    // The busy handler of the connections has waited already; a writer of
    // this process that holds the lock is waited for a little longer.
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++belegt < BELEGT_VERSUCHE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    int code = sqlite3_errcode(ziel.roh());
    throw db::Fehler(code != SQLITE_OK ? sqlite3_errmsg(ziel.roh()) : sqlite3_errstr(rc));
  }
}

}  // namespace

std::string sicherungs_name(const std::string& grund, std::time_t zeit) {
  std::tm tm = lokalzeit(zeit);
  char stempel[64];
  std::snprintf(stempel, sizeof stempel, "%04d-%02d-%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return "verzeichnis_" + grund + "_" + stempel + ".db";
}

std::string datenbank_sichern(const std::string& grund) {
  const std::string db_pfad = DB_PATH();
  fs::path ordner = plattform::pfad(db_pfad).parent_path() / "sicherung";
  fs::create_directories(ordner);
  const std::string ziel_pfad = plattform::pfadtext(ordner / sicherungs_name(grund, std::time(nullptr)));
  db::Verbindung quelle = verbinden(db_pfad);
  db::Verbindung ziel = db::Verbindung::oeffnen(ziel_pfad, false);
  kopieren(quelle, ziel);
  return ziel_pfad;
}

}  // namespace taverdo
