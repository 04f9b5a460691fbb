// The backups in the folder "sicherung" beside the active database: their
// names, what a name tells (reason, time), the listing and the backup itself.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/datum.h"

namespace taverdo {

// SICHERUNGS_ORDNER: the folder of the backups, beside the database file.
inline constexpr const char* SICHERUNGS_ORDNER = "sicherung";

// The reasons a backup is made for, as they stand in the file name.
inline constexpr const char* GRUND_TAEGLICH = "taeglich";
inline constexpr const char* GRUND_MANUELL = "manuell";
inline constexpr const char* GRUND_VOR_WIEDERHERSTELLUNG = "vor_wiederherstellung";
inline constexpr const char* GRUND_VOR_UPDATE = "vor_update_";  // followed by the version

// One backup file.
struct Sicherung {
  std::string name;      // file name
  std::string pfad;      // full path
  std::string grund;     // the reason part of the name
  std::string stempel;   // YYYY-MM-DD_HHMMSS from the name (sorts by time)
  int folge = 1;         // the n of a name ending in "-n": the n-th copy of that second
  Tag tag;               // the day of the stamp
  std::uintmax_t groesse = 0;
};

// The file name of a backup: "verzeichnis_" + reason + "_" + local time as
// YYYY-MM-DD_HHMMSS + ".db"; the second and every further copy of the same
// reason in the same second ends in "-2", "-3" ... before ".db".
std::string sicherungs_name(const std::string& grund, std::time_t zeit, int folge = 1);

// What a file name tells, or nothing when it is not a backup's name.
std::optional<Sicherung> sicherung_aus_name(const std::string& name);

// The backup folder that belongs to a database file.
std::string sicherungs_ordner(const std::string& db_pfad);

// Every backup in the folder, newest first (a missing folder has none).
// Throws std::filesystem::filesystem_error when the folder cannot be read.
std::vector<Sicherung> sicherungen(const std::string& ordner);

// The backup of this name in the folder, or nothing: the name must be a
// backup's name (no path) and the file must exist.
std::optional<Sicherung> sicherung_finden(const std::string& ordner, const std::string& name);

// Removes what an interrupted copy left in the folder (the process ended
// during it): temporary files of backups and restores.
void reste_entfernen(const std::string& ordner);

// How a backup is called on the page: "täglich", "von Hand", "vor Update
// auf eine neue Version (1.3.1)" ...
std::string sicherungs_art(const std::string& grund);

// The time of the stamp as shown on pages: DD.MM.YYYY HH:MM.
std::string stempel_anzeige(const std::string& stempel);

// datenbank_sichern: copies the database (default: the active one) with
// SQLite's online backup into the folder "sicherung" beside it (created when
// missing); consistent while other requests use the database. The copy goes
// without the session key, and under a name of its own: it never replaces
// another file. Backups are made one at a time. Returns the new file's path;
// throws SicherungsFehler.
std::string datenbank_sichern(const std::string& grund, const std::string& db_pfad = {});

}  // namespace taverdo
