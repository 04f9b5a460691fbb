// The console texts that name the operating system, as the users of each
// system read them: Windows keeps "exe" and the Windows Firewall, other
// systems name the program file and their own firewall.
#pragma once
#include <string>

#include "platform/pfad.h"

namespace taverdo::test {

// A text file as the program writes it for people: "\n" in the expected
// text becomes the platform's line end (CR LF on Windows).
inline std::string mit_zeilenenden(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (c == '\n') r += plattform::ZEILENENDE;
    else r += c;
  }
  return r;
}

#ifdef _WIN32
inline const std::string QUELLE_STANDARD_TEXT = "Standard (neben der exe)";
inline const std::string PROGRAMMDATEI_TEXT = "Taverdo.exe";
inline const std::string PROGRAMMDATEI_WORT_TEXT = "die exe";
inline const std::string PROGRAMMORDNER_BEISPIEL_TEXT = "C:\\Taverdo";
inline const std::string ORDNER_OHNE_SCHREIBRECHT_TEXT = "„C:\\Programme“";
inline std::string firewall_zeile(int port) {
  return "  Hinweis: In der Windows-Firewall eingehende Verbindungen auf Port " + std::to_string(port) + " erlauben.";
}
#else
inline const std::string QUELLE_STANDARD_TEXT = "Standard (neben der Programmdatei)";
inline const std::string PROGRAMMDATEI_TEXT = "taverdo";
inline const std::string PROGRAMMDATEI_WORT_TEXT = "die Programmdatei";
inline const std::string PROGRAMMORDNER_BEISPIEL_TEXT = "/opt/taverdo";
inline const std::string ORDNER_OHNE_SCHREIBRECHT_TEXT = "„/usr“";
inline std::string firewall_zeile(int port) {
  return "  Hinweis: Ist auf diesem Rechner eine Firewall aktiv, dort eingehende Verbindungen auf Port " +
         std::to_string(port) + " erlauben.";
}
#endif

}  // namespace taverdo::test
