// The program folder and the files the program keeps beside itself, and the
// active database (path and source text), which requests may replace at run
// time.
#pragma once
#include <memory>
#include <string>

namespace taverdo {

// Fixes the program folder from the running program file. Called once at the
// start of main (and by tests, which may point it at a folder of their own).
void programmordner_festlegen(const std::string& ordner);

// BASE_DIR: absolute folder of the running program file.
const std::string& BASE_DIR();
// CONFIG_PATH: verzeichnis.ini in the program folder.
std::string CONFIG_PATH();
// STANDARD_DB: verzeichnis.db in the program folder.
std::string STANDARD_DB();

// True for the delivered program file, false for a development build. A
// development build is recognised by the marker file "taverdo.entwicklung"
// that the build puts beside the program file; a copy of program and icon
// into any other folder is therefore a packaged installation.
bool ist_paketiert();

// The active database: path and source text, replaced together.
struct AktiveDatenbank {
  std::string pfad;    // DB_PATH, absolute
  std::string quelle;  // DB_QUELLE
};

// A consistent snapshot of the active database.
std::shared_ptr<const AktiveDatenbank> aktive_datenbank();
std::string DB_PATH();
std::string DB_QUELLE();
// Replaces path and source text as one value (thread-safe).
void aktive_datenbank_setzen(std::string pfad, std::string quelle);
// Replaces only the source text, keeping the path.
void db_quelle_setzen(std::string quelle);

// Absolute, normalised form of a path; relative ones against the given base.
std::string absoluter_pfad(const std::string& pfad, const std::string& basis);

// Windows-style case normalisation: lower case, "/" read as "\".
std::string pfad_normalisiert(const std::string& pfad);

}  // namespace taverdo
