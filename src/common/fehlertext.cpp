// German words for system and SQLite error texts, by the words that name
// the cause. The texts come from SQLite (sqlite3_errstr), the C library
// (strerror, also inside std::filesystem's messages) and Windows
// (FormatMessage in English on an English system); the first entry that
// matches wins, so the more particular come first.
#include "common/fehlertext.h"

#include "common/text.h"

namespace taverdo {

namespace {

struct Ursache {
  const char* muster;  // in lower case
  const char* deutsch;
};

constexpr const char* SCHREIBGESCHUETZT = "die Datei oder das Laufwerk ist schreibgeschützt";
constexpr const char* VOLL = "das Laufwerk ist voll";
constexpr const char* GESPERRT = "die Datei ist gerade von einem anderen Programm gesperrt";
constexpr const char* KEINE_DATENBANK = "die Datei ist keine Datenbank";
constexpr const char* BESCHAEDIGT = "die Datenbankdatei ist beschädigt";
constexpr const char* KEIN_RECHT = "keine Berechtigung für diese Datei oder diesen Ordner";
constexpr const char* NICHT_GEFUNDEN = "die Datei oder der Ordner wurde nicht gefunden";
constexpr const char* NICHT_OEFFNEN =
    "die Datei lässt sich nicht öffnen (Ordner nicht vorhanden oder keine Berechtigung)";

constexpr Ursache URSACHEN[] = {
    {"readonly database", SCHREIBGESCHUETZT},
    {"read-only file system", SCHREIBGESCHUETZT},
    {"write-protected", SCHREIBGESCHUETZT},
    {"write protected", SCHREIBGESCHUETZT},
    {"no space left on device", VOLL},
    {"database or disk is full", VOLL},
    {"not enough space on the disk", VOLL},
    {"disk quota exceeded", VOLL},
    {"database is locked", GESPERRT},
    {"database table is locked", GESPERRT},
    {"being used by another process", GESPERRT},
    {"locked a portion of the file", GESPERRT},
    {"file is not a database", KEINE_DATENBANK},
    {"database disk image is malformed", BESCHAEDIGT},
    {"permission denied", KEIN_RECHT},
    {"operation not permitted", KEIN_RECHT},
    {"access is denied", KEIN_RECHT},
    {"no such file or directory", NICHT_GEFUNDEN},
    {"cannot find the path", NICHT_GEFUNDEN},
    {"cannot find the file", NICHT_GEFUNDEN},
    {"not a directory", "ein Teil des Pfads ist eine Datei, kein Ordner"},
    {"unable to open database file", NICHT_OEFFNEN},
};

}  // namespace

std::string ursache_deutsch(std::string_view systemtext) {
  const std::string klein = lower_ascii(systemtext);
  for (const Ursache& u : URSACHEN)
    if (klein.find(u.muster) != std::string::npos) return u.deutsch;
  return {};
}

std::string systemtext_fuer_seite(std::string_view systemtext) {
  std::string d = ursache_deutsch(systemtext);
  return d.empty() ? std::string(systemtext) : d;
}

}  // namespace taverdo
