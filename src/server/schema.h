// The database file: schema set-up and migration, the validity check, the
// problem of the active database and switching to another file.
#pragma once
#include <optional>
#include <string>

#include "server/db.h"

namespace taverdo {

// verbinden: a short-lived connection to the file (default: the active
// database), lock wait set, foreign keys off.
db::Verbindung verbinden(const std::string& pfad = {});

// init_db: creates the nine tables and two indexes if missing and migrates
// older files; creates the file if needed. Throws db::Fehler.
void init_db(const std::string& pfad = {});

// datenbank_pruefen: nothing if the file may be used, else a German message.
// Never writes to the file or creates it.
std::optional<std::string> datenbank_pruefen(const std::string& pfad, bool neu_erlaubt);

// datenbank_problem: nothing if the active database is usable, else a
// message; cached per request.
std::optional<std::string> datenbank_problem();

// datenbank_aktivieren: schema set-up on the new file, then it becomes the
// active database. Throws (and keeps the old one) if the set-up fails.
void datenbank_aktivieren(const std::string& pfad, const std::string& quelle);

}  // namespace taverdo
