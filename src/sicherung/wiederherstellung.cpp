// Restoring the register: the file is checked without being written to, the
// current state is backed up, and a prepared copy of the file (current
// schema, rollback journal, new session key) is copied into the active
// database in one step of SQLite's online backup, so that every request sees
// either the old register or the restored one.
#include "sicherung/wiederherstellung.h"

#include <filesystem>

#include "common/fehlertext.h"
#include "common/krypto.h"
#include "common/text.h"
#include "server/db.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "sicherung/bestand.h"
#include "sicherung/kopie.h"
#include "update/dateien.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// The check's messages name the path they were given; the page names the
// file as the administrator knows it.
std::string mit_anzeige(std::string text, const std::string& pfad, const std::string& anzeige) {
  for (size_t p; (p = text.find(pfad)) != std::string::npos;) text.replace(p, pfad.size(), anzeige);
  return text;
}

long long zahl_oder_null(db::Verbindung& con, const std::string& sql) {
  auto z = con.eine(sql);
  return z ? z->zahl(0) : 0;
}

// Brings the working copy into the form the active database must have.
Wiederhergestellt vorbereiten(const std::string& arbeit) {
  {
    auto con = db::Verbindung::oeffnen(arbeit, false);
    // A file written in WAL mode would switch the active database to it.
    con.skript("PRAGMA journal_mode = DELETE");
  }
  init_db(arbeit);
  auto con = db::Verbindung::oeffnen(arbeit, false);
  // The key signs every cookie: a new one signs everybody out, also those
  // whose cookie the restored file would still accept.
  con.ausfuehren("INSERT OR REPLACE INTO einstellung (schluessel, wert) VALUES ('secret_key', ?)",
                 {hex_kodieren(zufall_bytes(32))});
  con.commit();
  Wiederhergestellt w;
  if (auto m = con.eine("SELECT name FROM mandant ORDER BY id LIMIT 1")) w.unternehmen = m->text(0);
  w.eintraege = zahl_oder_null(con, "SELECT COUNT(*) FROM verarbeitung");
  w.benutzer = zahl_oder_null(con, "SELECT COUNT(*) FROM benutzer");
  return w;
}

}  // namespace

std::optional<std::string> wiederherstellung_pruefen(const std::string& pfad, const std::string& anzeige) {
  if (auto problem = datenbank_pruefen(pfad, false)) return mit_anzeige(*problem, pfad, anzeige);
  const std::string name = "„" + anzeige + "“";
  std::error_code ec;
  if (fs::file_size(dateipfad(pfad), ec) == 0 || ec) return name + " ist leer und enthält kein Verzeichnis.";
  try {
    auto con = db::Verbindung::oeffnen_lesend(pfad);
    if (!con.eine("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'mandant'"))
      return name + " ist leer und enthält kein Verzeichnis.";
    auto pruefung = con.eine("PRAGMA integrity_check");
    std::string ergebnis = pruefung ? pruefung->text(0) : "";
    if (ergebnis != "ok") return name + " ist beschädigt (" + ergebnis + ").";
    if (!con.eine("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'benutzer'") ||
        !con.eine("SELECT 1 FROM benutzer WHERE admin = 1 LIMIT 1"))
      return name +
             " enthält keinen Administrator – nach dem Wiederherstellen könnte niemand mehr die Einrichtung "
             "öffnen.";
  } catch (const db::Fehler& e) {
    return name + " ist beschädigt (" + systemtext_fuer_seite(e.what()) + ").";
  }
  return std::nullopt;
}

Wiederhergestellt wiederherstellen(const std::string& pfad, const std::string& anzeige) {
  if (auto fehler = wiederherstellung_pruefen(pfad, anzeige)) throw SicherungsFehler(*fehler);
  const std::string db_pfad = DB_PATH();
  const std::string ordner = sicherungs_ordner(db_pfad);

  Zwischendatei arbeit(ordner, "wiederherstellung.db");
  Wiederhergestellt w;
  try {
    kopie_schreiben(pfad, arbeit.pfad());
    w = vorbereiten(arbeit.pfad());
  } catch (const std::exception& e) {
    throw SicherungsFehler("„" + anzeige + "“ lässt sich nicht vorbereiten: " + e.what());
  }
  try {
    w.vorher = datenbank_sichern(GRUND_VOR_WIEDERHERSTELLUNG, db_pfad);
  } catch (const std::exception& e) {
    throw SicherungsFehler(std::string("Die aktuelle Datenbank ließ sich vorher nicht sichern: ") + e.what());
  }
  auto von = db::Verbindung::oeffnen(arbeit.pfad(), false);
  auto nach = verbinden(db_pfad);
  // One step under the write lock of the active database: a failure rolls
  // it back whole.
  online_kopieren(von, nach);
  return w;
}

}  // namespace taverdo
