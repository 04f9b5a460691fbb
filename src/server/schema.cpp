// Schema set-up and migration, validity check of a candidate file, the
// cached problem of the active database, and switching the active file.
#include "server/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "common/fehlertext.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "server/anfrage.h"
#include "server/pfade.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// How many foreign schema entries a message names.
constexpr size_t FREMD_GENANNT = 8;

std::string verarbeitung_tabelle() {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS verarbeitung (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  mandant_id INTEGER NOT NULL REFERENCES mandant(id) ON DELETE CASCADE,\n";
  // The catalogue columns come from constants, never from input.
  for (const auto& key : verarbeitung_spalten()) sql += "  " + key + " TEXT NOT NULL DEFAULT '',\n";
  sql += "  updated TEXT NOT NULL\n);\n";
  return sql;
}

std::string schema_skript() {
  return "PRAGMA foreign_keys = ON;\n"
         "CREATE TABLE IF NOT EXISTS mandant (\n"
         "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "  name TEXT NOT NULL,\n"
         "  rolle TEXT NOT NULL DEFAULT 'Verantwortlicher',\n"
         "  anschrift TEXT NOT NULL DEFAULT '',\n"
         "  kontakt TEXT NOT NULL DEFAULT '',\n"
         "  dsb TEXT NOT NULL DEFAULT '',\n"
         "  vertreter TEXT NOT NULL DEFAULT '',\n"
         "  created TEXT NOT NULL\n"
         ");\n" +
         verarbeitung_tabelle() +
         "CREATE TABLE IF NOT EXISTS historie (\n"
         "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "  mandant_id INTEGER NOT NULL,\n"
         "  verarbeitung_id INTEGER NOT NULL,\n"
         "  aktion TEXT NOT NULL,\n"
         "  zeitpunkt TEXT NOT NULL,\n"
         "  snapshot TEXT NOT NULL\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS tom (\n"
         "  mandant_id INTEGER PRIMARY KEY,\n"
         "  daten TEXT NOT NULL,\n"
         "  updated TEXT NOT NULL,\n"
         "  benutzer TEXT NOT NULL DEFAULT ''\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS benutzer (\n"
         "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "  name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
         "  pw_hash TEXT NOT NULL,\n"
         "  admin INTEGER NOT NULL DEFAULT 0,\n"
         "  created TEXT NOT NULL\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS audit (\n"
         "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "  mandant_id INTEGER NOT NULL,\n"
         "  datum TEXT NOT NULL DEFAULT '',\n"
         "  art TEXT NOT NULL DEFAULT '',\n"
         "  pruefer TEXT NOT NULL DEFAULT '',\n"
         "  umfang TEXT NOT NULL DEFAULT '',\n"
         "  ergebnis TEXT NOT NULL DEFAULT '',\n"
         "  feststellungen TEXT NOT NULL DEFAULT '',\n"
         "  massnahmen TEXT NOT NULL DEFAULT '',\n"
         "  erledigt_bis TEXT NOT NULL DEFAULT '',\n"
         "  naechstes TEXT NOT NULL DEFAULT '',\n"
         "  bericht TEXT NOT NULL DEFAULT '',\n"
         "  created TEXT NOT NULL,\n"
         "  benutzer TEXT NOT NULL DEFAULT '',\n"
         "  updated TEXT NOT NULL DEFAULT '',\n"
         "  updated_von TEXT NOT NULL DEFAULT ''\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS avv (\n"
         "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "  mandant_id INTEGER NOT NULL,\n"
         "  dienstleister TEXT NOT NULL DEFAULT '',\n"
         "  leistung TEXT NOT NULL DEFAULT '',\n"
         "  vertrag_vom TEXT NOT NULL DEFAULT '',\n"
         "  ablage TEXT NOT NULL DEFAULT '',\n"
         "  drittland TEXT NOT NULL DEFAULT '',\n"
         "  naechste_pruefung TEXT NOT NULL DEFAULT '',\n"
         "  status TEXT NOT NULL DEFAULT 'Aktiv',\n"
         "  notizen TEXT NOT NULL DEFAULT '',\n"
         "  created TEXT NOT NULL,\n"
         "  benutzer TEXT NOT NULL DEFAULT '',\n"
         "  updated TEXT NOT NULL DEFAULT '',\n"
         "  updated_von TEXT NOT NULL DEFAULT ''\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS avv_verarbeitung (\n"
         "  avv_id INTEGER NOT NULL REFERENCES avv(id) ON DELETE CASCADE,\n"
         "  verarbeitung_id INTEGER NOT NULL REFERENCES verarbeitung(id) ON DELETE CASCADE,\n"
         "  PRIMARY KEY (avv_id, verarbeitung_id)\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS einstellung (\n"
         "  schluessel TEXT PRIMARY KEY,\n"
         "  wert TEXT NOT NULL\n"
         ");\n"
         "CREATE INDEX IF NOT EXISTS idx_v_mandant ON verarbeitung(mandant_id);\n"
         "CREATE INDEX IF NOT EXISTS idx_h_v ON historie(verarbeitung_id);\n";
}

std::vector<std::string> spalten(db::Verbindung& con, const std::string& tabelle) {
  std::vector<std::string> r;
  // The table name is one of our constants; PRAGMA takes no parameters.
  for (const auto& z : con.abfragen("PRAGMA table_info(" + tabelle + ")")) r.push_back(z.text("name"));
  return r;
}

void spalte_ergaenzen(db::Verbindung& con, const std::string& tabelle, const std::string& spalte) {
  auto vorhanden = spalten(con, tabelle);
  for (const auto& s : vorhanden)
    if (s == spalte) return;
  con.skript("ALTER TABLE " + tabelle + " ADD COLUMN " + spalte + " TEXT NOT NULL DEFAULT ''");
}

std::string ordner_von(const std::string& pfad) {
  return plattform::pfadtext(plattform::pfad(pfad).parent_path());
}

}  // namespace

db::Verbindung verbinden(const std::string& pfad) {
  return db::Verbindung::oeffnen(pfad.empty() ? DB_PATH() : pfad, false);
}

namespace {

void schema_einrichten(db::Verbindung& con) {
  con.skript(schema_skript());
  spalte_ergaenzen(con, "mandant", "vertreter");
  for (const auto& key : verarbeitung_spalten()) spalte_ergaenzen(con, "verarbeitung", key);
  spalte_ergaenzen(con, "historie", "benutzer");
  con.commit();
}

bool fehlt_oder_leer(const std::string& pfad) {
  std::error_code ec;
  const fs::path p = plattform::pfad(pfad);
  if (!fs::exists(p, ec)) return !ec;
  return fs::is_regular_file(p, ec) && fs::file_size(p, ec) == 0 && !ec;
}

void entfernen(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A new file gets its whole schema in a temporary file beside it, which then
// takes the file's name: a request that looks at the path meanwhile finds
// either no file or a complete one, never a file with half its tables.
// Returns false when somebody else created the file in the meantime.
bool neu_anlegen(const std::string& pfad) {
  static std::atomic<unsigned> zaehler{0};
  const std::string tmp_text =
      pfad + ".neu-" + std::to_string(plattform::prozess_id()) + "-" + std::to_string(zaehler.fetch_add(1));
  const fs::path ziel = plattform::pfad(pfad);
  const fs::path tmp = plattform::pfad(tmp_text);
  try {
    auto con = db::Verbindung::oeffnen(tmp_text, false);
    schema_einrichten(con);
  } catch (...) {
    entfernen(tmp);
    entfernen(plattform::pfad(tmp_text + "-journal"));
    // An empty file in a folder without write permission is set up in place.
    std::error_code ec;
    if (fs::exists(ziel, ec)) return false;
    throw;
  }
  std::error_code ec;
  bool fehlt = !fs::exists(ziel, ec);
  if (fehlt) {
    // A hard link never replaces a file that appeared in the meantime.
    fs::create_hard_link(tmp, ziel, ec);
    if (!ec) {
      entfernen(tmp);
      return true;
    }
    std::error_code ec2;
    if (fs::exists(ziel, ec2)) {
      entfernen(tmp);
      return false;
    }
  }
  // An empty file, or a file system without hard links.
  fs::rename(tmp, ziel, ec);
  if (ec) {
    entfernen(tmp);
    throw db::Fehler("unable to open database file (" + ec.message() + ")", SQLITE_CANTOPEN);
  }
  return true;
}

}  // namespace

void init_db(const std::string& pfad_angabe) {
  const std::string pfad = pfad_angabe.empty() ? DB_PATH() : pfad_angabe;
  if (fehlt_oder_leer(pfad) && neu_anlegen(pfad)) return;
  auto con = verbinden(pfad);
  schema_einrichten(con);
}

namespace {

// The first 16 bytes of every SQLite database file, read through SQLite's
// own file layer: the file may be open in this process's connections, and
// closing a descriptor opened by other means would drop every lock they
// hold on it (POSIX record locks belong to the process, not to the
// descriptor), so that another program could write in the middle of a
// commit. SQLite keeps such a descriptor open until its locks are gone.
bool sqlite_kopf(const std::string& pfad) {
  static const char KOPF[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs) return false;
  std::vector<std::max_align_t> speicher(static_cast<size_t>(vfs->szOsFile) / sizeof(std::max_align_t) + 1);
  auto* datei = reinterpret_cast<sqlite3_file*>(speicher.data());
  int art = 0;
  if (vfs->xOpen(vfs, pfad.c_str(), datei, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &art) != SQLITE_OK) {
    if (datei->pMethods) datei->pMethods->xClose(datei);
    return false;
  }
  char buf[16] = {};
  const int rc = datei->pMethods->xRead(datei, buf, sizeof buf, 0);
  datei->pMethods->xClose(datei);
  return rc == SQLITE_OK && std::equal(buf, buf + 16, KOPF);
}

// A rollback journal beside the file: after a crash during a commit SQLite
// must roll it back before the file can be read.
bool journal_vorhanden(const std::string& pfad) {
  std::error_code ec;
  const fs::path j = plattform::pfad(pfad + "-journal");
  return fs::is_regular_file(j, ec) && fs::file_size(j, ec) > 0 && !ec;
}

// Opens the candidate for reading its table list. An SQLite file with a
// journal is opened writable (never created), so that SQLite can roll back
// what a crash left behind; a read-only connection cannot and would refuse
// the file. Everything else, foreign files above all, is opened read-only.
db::Verbindung zum_pruefen_oeffnen(const std::string& pfad) {
  if (journal_vorhanden(pfad) && sqlite_kopf(pfad)) {
    try {
      return db::Verbindung::oeffnen_vorhanden(pfad);
    } catch (const db::Fehler&) {
      // No write permission: the read-only attempt below gives the message.
    }
  }
  return db::Verbindung::oeffnen_lesend(pfad);
}

// sperre_werfen: a lock held past the wait is a database error of its own,
// not a sign of a foreign file.
std::optional<std::string> pruefen(const std::string& pfad, bool neu_erlaubt, bool sperre_werfen) {
  std::string klein = lower_ascii(pfad);
  if (!endet_mit(klein, ".db") && !endet_mit(klein, ".sqlite") && !endet_mit(klein, ".sqlite3"))
    return std::string("Die Datei muss auf .db enden.");
  std::error_code ec;
  const fs::path p = plattform::pfad(pfad);
  if (!fs::exists(p, ec)) {
    if (!neu_erlaubt) return "Die Datei „" + pfad + "“ existiert nicht.";
    std::string ordner = ordner_von(pfad);
    fs::path o = ordner.empty() ? fs::path(".") : plattform::pfad(ordner);
    if (!fs::is_directory(o, ec))
      return "Der Ordner „" + ordner + "“ existiert nicht oder ist nicht erreichbar (Netzlaufwerk verbunden?).";
    return std::nullopt;
  }
  if (fs::is_regular_file(p, ec) && fs::file_size(p, ec) == 0 && !ec) return std::nullopt;
  std::vector<std::string> tabellen;
  try {
    auto con = zum_pruefen_oeffnen(pfad);
    for (const auto& z : con.abfragen("SELECT name FROM sqlite_master WHERE type = 'table'"))
      tabellen.push_back(z.text(0));
  } catch (const db::Fehler& e) {
    if (sperre_werfen && e.gesperrt()) throw;
    return "„" + pfad + "“ ist keine gültige Datenbank-Datei (" + systemtext_fuer_seite(e.what()) + ").";
  }
  if (tabellen.empty()) return std::nullopt;
  for (const auto& t : tabellen)
    if (t == "mandant") return std::nullopt;
  return "„" + pfad + "“ ist eine Datenbank eines anderen Programms und wird nicht verändert.";
}

// The schema the program itself makes: every table with its columns and
// every index with its definition, read from a database set up in memory.
struct EigenesSchema {
  std::map<std::string, std::set<std::string>> tabellen;
  std::map<std::string, std::string> indizes;  // name -> SQL
};

const EigenesSchema& eigenes_schema() {
  static const EigenesSchema schema = [] {
    EigenesSchema e;
    auto con = db::Verbindung::oeffnen(":memory:", false);
    schema_einrichten(con);
    for (const auto& z : con.abfragen("SELECT type, name, sql FROM sqlite_master")) {
      if (z.text(0) == "table") {
        auto& spalten_menge = e.tabellen[z.text(1)];
        for (const auto& sp : spalten(con, z.text(1))) spalten_menge.insert(sp);
      } else if (z.text(0) == "index") {
        e.indizes[z.text(1)] = z.text(2);
      }
    }
    return e;
  }();
  return schema;
}

std::string art_name(const std::string& art) {
  if (art == "trigger") return "Trigger";
  if (art == "view") return "Ansicht";
  if (art == "index") return "Index";
  return "Tabelle";
}

// A file whose schema holds anything else is refused before it is used:
// triggers, views and virtual tables are code that would run on the next
// write of the program.
std::optional<std::string> schema_pruefen(const std::string& pfad, db::Verbindung& con) {
  const EigenesSchema& eigen = eigenes_schema();
  std::vector<std::string> fremd;
  for (const auto& z : con.abfragen("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid")) {
    const std::string art = z.text(0), name = z.text(1), sql = z.text(3);
    if (art == "table") {
      if (name == "sqlite_sequence") continue;
      auto t = eigen.tabellen.find(name);
      if (t == eigen.tabellen.end() || !beginnt_mit(lower_ascii(sql), "create table")) {
        fremd.push_back(beginnt_mit(lower_ascii(sql), "create virtual") ? "virtuelle Tabelle „" + name + "“"
                                                                        : "Tabelle „" + name + "“");
        continue;
      }
      // PRAGMA table_xinfo shows generated columns too (hidden 2 or 3).
      for (const auto& sp : con.abfragen("SELECT name, hidden FROM pragma_table_xinfo(?)", {name})) {
        if (!t->second.count(sp.text(0)) || sp.zahl(1) != 0)
          fremd.push_back("Spalte „" + sp.text(0) + "“ in „" + name + "“");
      }
    } else if (art == "index") {
      // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY.
      if (beginnt_mit(name, "sqlite_autoindex_") && sql.empty() && eigen.tabellen.count(z.text(2))) continue;
      auto i = eigen.indizes.find(name);
      if (i == eigen.indizes.end() || i->second != sql) fremd.push_back("Index „" + name + "“");
    } else {
      fremd.push_back(art_name(art) + " „" + name + "“");
    }
  }
  if (fremd.empty()) return std::nullopt;
  std::string liste;
  for (size_t i = 0; i < fremd.size() && i < FREMD_GENANNT; ++i) liste += (i ? ", " : "") + fremd[i];
  if (fremd.size() > FREMD_GENANNT)
    liste += " und " + std::to_string(fremd.size() - FREMD_GENANNT) + " weitere";
  return "„" + pfad +
         "“ enthält Teile, die dieses Programm nicht anlegt, und wird deshalb nicht übernommen: " + liste +
         ".";
}

}  // namespace

std::vector<std::string> eigene_tabellen() {
  std::vector<std::string> r;
  for (const auto& [name, spalten_menge] : eigenes_schema().tabellen)
    if (name != "sqlite_sequence") r.push_back(name);
  return r;
}

std::optional<std::string> datenbank_pruefen(const std::string& pfad, bool neu_erlaubt) {
  if (auto problem = pruefen(pfad, neu_erlaubt, false)) return problem;
  std::error_code ec;
  if (!fs::exists(plattform::pfad(pfad), ec) || fs::file_size(plattform::pfad(pfad), ec) == 0)
    return std::nullopt;
  try {
    auto con = zum_pruefen_oeffnen(pfad);
    return schema_pruefen(pfad, con);
  } catch (const db::Fehler& e) {
    return "„" + pfad + "“ ist keine gültige Datenbank-Datei (" + e.what() + ").";
  }
}

namespace {
std::optional<std::string> problem_berechnen(const std::string& pfad) {
  std::error_code ec;
  if (!fs::exists(plattform::pfad(pfad), ec))
    return "Noch keine Datenbank vorhanden („" + pfad +
           "“). Bei einer Neuinstallation hier die Ersteinrichtung durchführen. Liegt die Datenbank auf "
           "einem anderen Laufwerk: Ist es erreichbar?";
  // A lock held by another program (backup, sync) past the wait is no
  // reason for first-run setup: it ends the request with the database error.
  return pruefen(pfad, false, true);
}
}  // namespace

std::optional<std::string> datenbank_problem() {
  std::string pfad = DB_PATH();
  Anfrage* a = aktuelle_anfrage();
  if (!a) return problem_berechnen(pfad);
  if (a->db_gesperrt) throw db::Fehler("database is locked", SQLITE_BUSY);
  if (!a->problem_cache_gueltig || a->problem_cache_pfad != pfad) {
    try {
      a->problem_cache = problem_berechnen(pfad);
    } catch (const db::Fehler& e) {
      if (e.gesperrt()) a->db_gesperrt = true;
      throw;
    }
    a->problem_cache_pfad = pfad;
    a->problem_cache_gueltig = true;
  }
  return a->problem_cache;
}

void datenbank_aktivieren(const std::string& pfad, const std::string& quelle) {
  init_db(pfad);
  aktive_datenbank_setzen(pfad, quelle);
  if (Anfrage* a = aktuelle_anfrage()) a->problem_cache_gueltig = false;
}

}  // namespace taverdo
