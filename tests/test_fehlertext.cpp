// German words for the English texts of SQLite and the system, as they
// come from sqlite3_errmsg, strerror inside std::filesystem's messages and
// Windows; a text that names no such cause stays as it is.
#include <gtest/gtest.h>

#include "common/fehlertext.h"

using namespace taverdo;

TEST(Fehlertext, UrsachenAufDeutsch) {
  struct Fall {
    const char* system;
    const char* deutsch;
  };
  const Fall faelle[] = {
      {"attempt to write a readonly database", "die Datei oder das Laufwerk ist schreibgeschützt"},
      {"filesystem error: cannot create directory: Read-only file system [/mnt/usb/sicherung]",
       "die Datei oder das Laufwerk ist schreibgeschützt"},
      {"database or disk is full", "das Laufwerk ist voll"},
      {"No space left on device: /srv/taverdo/verzeichnis.ini", "das Laufwerk ist voll"},
      {"There is not enough space on the disk.", "das Laufwerk ist voll"},
      {"database is locked", "die Datei ist gerade von einem anderen Programm gesperrt"},
      {"The process cannot access the file because it is being used by another process.",
       "die Datei ist gerade von einem anderen Programm gesperrt"},
      {"file is not a database", "die Datei ist keine Datenbank"},
      {"database disk image is malformed", "die Datenbankdatei ist beschädigt"},
      {"Permission denied: /etc/verzeichnis.ini", "keine Berechtigung für diese Datei oder diesen Ordner"},
      {"Access is denied.", "keine Berechtigung für diese Datei oder diesen Ordner"},
      {"No such file or directory", "die Datei oder der Ordner wurde nicht gefunden"},
      {"The system cannot find the path specified.", "die Datei oder der Ordner wurde nicht gefunden"},
      {"unable to open database file",
       "die Datei lässt sich nicht öffnen (Ordner nicht vorhanden oder keine Berechtigung)"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(ursache_deutsch(f.system), f.deutsch) << f.system;
    EXPECT_EQ(systemtext_fuer_seite(f.system), f.deutsch) << f.system;
  }
  // No cause a user can act on: the text stays (and nothing is guessed).
  for (const char* anders : {"no such table: gibt_es_nicht", "UNIQUE constraint failed: benutzer.name", ""}) {
    EXPECT_EQ(ursache_deutsch(anders), "") << anders;
    EXPECT_EQ(systemtext_fuer_seite(anders), anders);
  }
}
