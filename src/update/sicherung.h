// The backup of the active database before an update.
#pragma once
#include <ctime>
#include <string>

namespace taverdo {

// The file name of a backup: "verzeichnis_" + reason + "_" + local time as
// YYYY-MM-DD_HHMMSS + ".db".
std::string sicherungs_name(const std::string& grund, std::time_t zeit);

// datenbank_sichern: copies the active database with SQLite's online backup
// into the folder "sicherung" beside it (created when missing); consistent
// while other requests use the database. Returns the new file's path;
// throws db::Fehler or a file-system error.
std::string datenbank_sichern(const std::string& grund);

}  // namespace taverdo
