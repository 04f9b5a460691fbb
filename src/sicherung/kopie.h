// Consistent copies of a database file through SQLite's online backup: into
// a new file, into memory, and from one open database into another.
#pragma once
#include <stdexcept>
#include <string>

#include "server/db.h"

namespace taverdo {

// A copy that could not be made, with a German text that names the cause
// (full drive, folder not writable, damaged file) and the system's text.
class SicherungsFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// online_kopieren: copies every page of quelle into ziel with SQLite's
// online backup, in one step under one read lock, so that the copy is the
// state of one moment while others keep writing. Throws SicherungsFehler.
void online_kopieren(db::Verbindung& quelle, db::Verbindung& ziel);

// kopie_schreiben: a consistent copy of the database file quelle as the
// file ziel. It is written under a temporary name beside ziel and renamed
// only when complete; a failed copy leaves neither a partial file nor a
// changed ziel behind. ohne_schluessel: the copy leaves the program's
// folder and goes without the session key. Throws SicherungsFehler.
void kopie_schreiben(const std::string& quelle, const std::string& ziel, bool ohne_schluessel = false);

// datenbank_bytes: a consistent copy of the database file as bytes, made in
// memory at this moment (never the raw file while it is being written), for
// a download: without the session key. Throws SicherungsFehler.
std::string datenbank_bytes(const std::string& pfad);

// A temporary file in a folder (created when missing), under a random
// name that ends with the given text; removed, together with the journal
// SQLite may have left beside it, when the object ends. Throws
// SicherungsFehler when the folder cannot be made.
class Zwischendatei {
 public:
  Zwischendatei(const std::string& ordner, const std::string& ende);
  ~Zwischendatei();
  Zwischendatei(const Zwischendatei&) = delete;
  Zwischendatei& operator=(const Zwischendatei&) = delete;
  const std::string& pfad() const { return pfad_; }

 private:
  std::string pfad_;
};

// The German text for a file-system error while making a copy.
std::string dateifehler_text(const std::error_code& ec);

}  // namespace taverdo
