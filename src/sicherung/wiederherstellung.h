// Restoring the register from a backup or an uploaded file: the checks the
// file must pass, the backup of the current state and the copy of the file's
// content into the active database, whose path stays as it is.
#pragma once
#include <optional>
#include <string>

namespace taverdo {

// What a restore brought back.
struct Wiederhergestellt {
  std::string vorher;       // path of the backup of the state before
  std::string unternehmen;  // the company of the restored register (may be empty)
  long long eintraege = 0;  // its processing activities
  long long benutzer = 0;   // its users
};

// wiederherstellung_pruefen: nothing when the file is a register of this
// program that can be restored (validity check of the database, not empty,
// undamaged, at least one administrator), else a German message that names
// the file as anzeige. Never writes to the file.
std::optional<std::string> wiederherstellung_pruefen(const std::string& pfad, const std::string& anzeige);

// wiederherstellen: checks the file as above; then, holding the write lock
// of the active database throughout, backs it up and replaces its rows by
// the file's (brought up to the current schema), with a new session key,
// so that everybody is signed out. A save either commits before the lock
// (and is in the backup) or is refused. Throws SicherungsFehler with the
// message; the active database is then unchanged.
Wiederhergestellt wiederherstellen(const std::string& pfad, const std::string& anzeige);

}  // namespace taverdo
