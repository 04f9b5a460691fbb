// The online backup of SQLite behind every copy the program makes: backups,
// the download of the live database, the console command and restoring.
#include "sicherung/kopie.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "common/fehlertext.h"
#include "common/krypto.h"
#include "common/text.h"
#include "platform/datei.h"
#include "platform/pfad.h"
#include "platform/plattform.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// All pages in one step, under one read lock: a copy in several steps
// would start over whenever another connection writes in between.
constexpr int ALLE_SEITEN = -1;
constexpr int BELEGT_VERSUCHE = 150;

// SQLite's error as a German sentence with SQLite's own text in brackets.
std::string sqlite_fehlertext(int code, const std::string& text) {
  // The page gets the cause in German, the console SQLite's own words.
  const auto deutsch = [&text](const char* ursache) {
    std::cerr << "Sicherung: " << text << std::endl;
    return std::string(ursache);
  };
  switch (code & 0xff) {
    case SQLITE_FULL:
      return deutsch("Das Laufwerk ist voll");
    case SQLITE_CANTOPEN:
      return deutsch("Die Datei lässt sich nicht anlegen oder öffnen – besteht Schreibrecht im Ordner?");
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return deutsch("Keine Schreibberechtigung");
    case SQLITE_IOERR:
      return deutsch("Schreib- oder Lesefehler auf dem Laufwerk");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return deutsch("Die Datenbank ist gerade gesperrt");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return deutsch("Die Datei ist beschädigt oder keine Datenbank");
    default:
      return systemtext_fuer_seite(text);
  }
}

// Removes the temporary file of a copy with the journal SQLite may have
// left beside it.
void teil_entfernen(const fs::path& teil) {
  std::error_code ec;
  fs::remove(teil, ec);
  fs::path journal = teil;
  journal += "-journal";
  fs::remove(journal, ec);
}

// The session key signs the sign-ins of this installation only: a copy
// that leaves the program's folder goes without it (whoever has it could
// sign in as anybody), and the program makes a new one where the copy is
// used again. secure_delete overwrites the row's bytes in the file as well.
void schluessel_entfernen(db::Verbindung& con) {
  if (!con.eine("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'einstellung'")) return;
  con.skript("PRAGMA secure_delete = ON");
  con.ausfuehren("DELETE FROM einstellung WHERE schluessel = 'secret_key'");
  con.commit();
}

// Writes the file's data to the disk (the connection that wrote it is
// closed): a backup is complete on the disk before it takes its name.
void auf_platte(const fs::path& pfad) {
  std::FILE* f = plattform::datei_oeffnen(pfadtext(pfad), "rb+");
  const bool ok = f && plattform::auf_platte_schreiben(f);
  const std::error_code grund(errno, std::generic_category());
  if (f) std::fclose(f);
  if (!ok)
    throw SicherungsFehler("„" + pfadtext(pfad) +
                           "“ lässt sich nicht auf das Laufwerk schreiben: " + dateifehler_text(grund));
}

db::Verbindung oeffnen(const fs::path& pfad) {
  try {
    return db::Verbindung::oeffnen(pfadtext(pfad), false);
  } catch (const db::Fehler& e) {
    std::cerr << "Sicherung: " << e.what() << std::endl;
    throw SicherungsFehler("„" + pfadtext(pfad) + "“ lässt sich nicht öffnen (" +
                           systemtext_fuer_seite(e.what()) + ")");
  }
}

}  // namespace

Zwischendatei::Zwischendatei(const std::string& ordner, const std::string& ende) {
  std::error_code ec;
  fs::create_directories(dateipfad(ordner), ec);
  if (ec) throw SicherungsFehler("Der Ordner „" + ordner + "“ lässt sich nicht anlegen: " + dateifehler_text(ec));
  // A leading dot keeps it out of every listing of backups.
  pfad_ = pfadtext(dateipfad(ordner) / dateipfad(".zwischen-" + hex_kodieren(zufall_bytes(8)) + "-" + ende));
}

Zwischendatei::~Zwischendatei() { teil_entfernen(dateipfad(pfad_)); }

std::string dateifehler_text(const std::error_code& ec) {
  std::cerr << "Sicherung: " << ec.message() << std::endl;
  if (ec == std::errc::no_space_on_device) return "Das Laufwerk ist voll";
  if (ec == std::errc::read_only_file_system) return "Das Laufwerk ist schreibgeschützt";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "Keine Schreibberechtigung";
  return systemtext_fuer_seite(ec.message());
}

void online_kopieren(db::Verbindung& quelle, db::Verbindung& ziel) {
  sqlite3_backup* b = sqlite3_backup_init(ziel.roh(), "main", quelle.roh(), "main");
  if (!b) throw SicherungsFehler(sqlite_fehlertext(sqlite3_errcode(ziel.roh()), sqlite3_errmsg(ziel.roh())));
  int rc = SQLITE_OK, belegt = 0;
  while (true) {
    rc = sqlite3_backup_step(b, ALLE_SEITEN);
    if (rc == SQLITE_OK) continue;
    // The busy handler of the connections has waited already; a writer of
    // this process that holds the lock is waited for a little longer.
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++belegt < BELEGT_VERSUCHE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    int code = sqlite3_errcode(ziel.roh());
    if (code != SQLITE_OK) throw SicherungsFehler(sqlite_fehlertext(code, sqlite3_errmsg(ziel.roh())));
    throw SicherungsFehler(sqlite_fehlertext(rc, sqlite3_errstr(rc)));
  }
}

void kopie_schreiben(const std::string& quelle, const std::string& ziel, bool ohne_schluessel) {
  const fs::path q = dateipfad(quelle), z = dateipfad(ziel);
  std::error_code ec;
  // Opening a missing file would create an empty database instead.
  if (!fs::is_regular_file(q, ec)) throw SicherungsFehler("Die Datenbank „" + quelle + "“ gibt es nicht");
  fs::path teil = z;
  teil += ".teil";
  teil_entfernen(teil);
  // The file is made here first: SQLite says only that it cannot open it,
  // the system says why (no write permission, a read-only drive).
  if (std::FILE* f = plattform::datei_oeffnen(pfadtext(teil), "wb")) {
    std::fclose(f);
  } else {
    const std::error_code grund(errno, std::generic_category());
    throw SicherungsFehler("„" + ziel + "“ lässt sich nicht anlegen: " + dateifehler_text(grund));
  }
  try {
    {
      db::Verbindung von = oeffnen(q);
      db::Verbindung nach = oeffnen(teil);
      // The copy goes to disk once, when it is complete (below): until it
      // has its name, what a crash leaves of it is removed at the next
      // start, never used.
      nach.skript("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
      online_kopieren(von, nach);
      if (ohne_schluessel) schluessel_entfernen(nach);
    }
    auf_platte(teil);
    fs::rename(teil, z, ec);
    std::error_code ec2;
    if (ec && fs::exists(z, ec2)) {
      // Not every system's rename replaces an existing file.
      fs::remove(z, ec2);
      ec.clear();
      fs::rename(teil, z, ec);
    }
    if (ec) throw SicherungsFehler(dateifehler_text(ec));
  } catch (...) {
    teil_entfernen(teil);
    throw;
  }
}

std::string datenbank_bytes(const std::string& pfad) {
  std::error_code ec;
  if (!fs::is_regular_file(dateipfad(pfad), ec)) throw SicherungsFehler("Die Datenbank „" + pfad + "“ gibt es nicht");
  db::Verbindung von = oeffnen(dateipfad(pfad));
  db::Verbindung nach = db::Verbindung::oeffnen(":memory:", false);
  // An in-memory copy must have the page size of its source.
  auto seite = von.eine("PRAGMA page_size");
  nach.skript("PRAGMA page_size = " + std::to_string(seite ? seite->zahl(0) : 4096));
  online_kopieren(von, nach);
  schluessel_entfernen(nach);
  sqlite3_int64 groesse = 0;
  unsigned char* bytes = sqlite3_serialize(nach.roh(), "main", &groesse, 0);
  if (!bytes) throw SicherungsFehler("Nicht genug Arbeitsspeicher für die Kopie");
  std::string s(reinterpret_cast<const char*>(bytes), static_cast<size_t>(groesse));
  sqlite3_free(bytes);
  return s;
}

}  // namespace taverdo
