// The database file: schema set-up and migration, the validity check, the
// problem of the active database and switching to another file.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "server/db.h"

namespace taverdo {

// verbinden: a short-lived connection to the file (default: the active
// database), lock wait set, foreign keys off.
db::Verbindung verbinden(const std::string& pfad = {});

// init_db: creates the nine tables and two indexes if missing and migrates
// older files; creates the file if needed. Throws db::Fehler.
void init_db(const std::string& pfad = {});

// datenbank_pruefen: nothing if the file may be used, else a German message.
// A register whose schema holds anything the program does not make itself
// (triggers, views, virtual or unknown tables, unknown columns or indexes)
// is refused with a message that names them. Never writes to the file or
// creates it.
std::optional<std::string> datenbank_pruefen(const std::string& pfad, bool neu_erlaubt);

// verarbeitung_spalten: the catalogue columns of the activity table, in
// catalogue order. The schema names every table, but the activity's
// fields are the register's: register/katalog.cpp supplies them, from the
// field catalogue that is their one source.
const std::vector<std::string>& verarbeitung_spalten();

// eigene_tabellen: the names of the tables the program makes.
std::vector<std::string> eigene_tabellen();

// datenbank_problem: nothing if the active database is usable, else a
// message; cached per request.
std::optional<std::string> datenbank_problem();

// datenbank_aktivieren: schema set-up on the new file, then it becomes the
// active database. Throws (and keeps the old one) if the set-up fails.
void datenbank_aktivieren(const std::string& pfad, const std::string& quelle);

}  // namespace taverdo
