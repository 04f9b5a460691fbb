// Restoring the register: the file is checked without being written to (its
// schema must be the program's own), a working copy of it is brought to the
// current schema, and then, under the write lock of the active database,
// the current state is backed up and the rows of the copy replace the rows
// of the active database in one transaction, so that every request sees
// either the old register or the restored one and no save is lost between.
#include "sicherung/wiederherstellung.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/fehlertext.h"
#include "common/krypto.h"
#include "common/text.h"
#include "platform/datei.h"
#include "server/db.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "sicherung/bestand.h"
#include "sicherung/kopie.h"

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

// Brings the working copy into the form of the program's schema (an older
// file gets the columns added since) and counts what it holds.
Wiederhergestellt vorbereiten(const std::string& arbeit) {
  {
    auto con = db::Verbindung::oeffnen(arbeit, false);
    // A file written in WAL mode could not be attached beside the active
    // database in rollback mode.
    con.skript("PRAGMA journal_mode = DELETE");
  }
  init_db(arbeit);
  auto con = db::Verbindung::oeffnen(arbeit, false);
  Wiederhergestellt w;
  if (auto m = con.eine("SELECT name FROM mandant ORDER BY id LIMIT 1")) w.unternehmen = m->text(0);
  w.eintraege = zahl_oder_null(con, "SELECT COUNT(*) FROM verarbeitung");
  w.benutzer = zahl_oder_null(con, "SELECT COUNT(*) FROM benutzer");
  return w;
}

// The columns of a table in one schema of the connection.
std::vector<std::string> spalten_von(db::Verbindung& con, const std::string& schema,
                                     const std::string& tabelle) {
  std::vector<std::string> r;
  for (const auto& z : con.abfragen("SELECT name FROM pragma_table_info(?, ?)", {tabelle, schema}))
    r.push_back(z.text(0));
  return r;
}

std::string bezeichner(const std::string& name) { return "\"" + name + "\""; }

// Replaces every row of the program's tables in the active database (main)
// by the rows of the working copy (quelle), inside the write transaction
// that the caller holds. Only rows come over: the active database keeps its
// own schema, whatever the file's tables were declared with. The session
// key is a new one.
void zeilen_ersetzen(db::Verbindung& con) {
  for (const auto& tabelle : eigene_tabellen()) {
    const auto hier = spalten_von(con, "main", tabelle);
    const auto dort = spalten_von(con, "quelle", tabelle);
    std::string liste;
    for (const auto& sp : hier)
      if (std::find(dort.begin(), dort.end(), sp) != dort.end())
        liste += (liste.empty() ? "" : ", ") + bezeichner(sp);
    con.ausfuehren("DELETE FROM main." + bezeichner(tabelle));
    if (liste.empty()) continue;
    std::string sql = "INSERT INTO main." + bezeichner(tabelle) + " (" + liste + ") SELECT " + liste +
                      " FROM quelle." + bezeichner(tabelle);
    if (tabelle == "einstellung") sql += " WHERE schluessel <> 'secret_key'";
    con.ausfuehren(sql + " ORDER BY rowid");
  }
  // The numbers AUTOINCREMENT hands out next, as the file had them.
  con.ausfuehren("DELETE FROM main.sqlite_sequence");
  if (con.eine("SELECT 1 FROM quelle.sqlite_master WHERE name = 'sqlite_sequence'"))
    con.ausfuehren(
        "INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM quelle.sqlite_sequence");
  // The key signs every cookie: a new one signs everybody out, also those
  // whose cookie the restored file would still accept.
  con.ausfuehren("INSERT INTO einstellung (schluessel, wert) VALUES ('secret_key', ?)",
                 {hex_kodieren(zufall_bytes(32))});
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
    // The working copy lies in the backup folder: it goes without a key.
    kopie_schreiben(pfad, arbeit.pfad(), true);
    w = vorbereiten(arbeit.pfad());
  } catch (const std::exception& e) {
    throw SicherungsFehler("„" + anzeige + "“ lässt sich nicht vorbereiten: " + e.what());
  }

  // One exclusive step: the write lock of the active database first, then
  // the backup of the state before, then the rows of the file. No save can
  // commit in between; a save that waits for the lock meanwhile finds the
  // new key afterwards and is refused (Anfrage::sitzung_geheim).
  auto con = verbinden(db_pfad);
  try {
    con.abfragen("ATTACH DATABASE ? AS quelle", {arbeit.pfad()});
    con.transaktion_beginnen();
  } catch (const db::Fehler& e) {
    throw SicherungsFehler(std::string("Die aktuelle Datenbank lässt sich nicht sperren: ") + e.what());
  }
  try {
    w.vorher = datenbank_sichern(GRUND_VOR_WIEDERHERSTELLUNG, db_pfad);
  } catch (const std::exception& e) {
    throw SicherungsFehler(std::string("Die aktuelle Datenbank ließ sich vorher nicht sichern: ") + e.what());
  }
  try {
    zeilen_ersetzen(con);
    con.commit();
  } catch (const db::Fehler& e) {
    // Nothing of the file arrived; the backup of the state before stays.
    throw SicherungsFehler(std::string("Die Datenbank ließ sich nicht ersetzen: ") + e.what());
  }
  // Closing the connection detaches the working copy, which then goes.
  return w;
}

}  // namespace taverdo
