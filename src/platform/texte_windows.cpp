// Console texts of the Windows program file (Taverdo.exe, Windows Firewall).
#include "platform/texte.h"

namespace taverdo::plattform {

const char* const QUELLE_STANDARD = "Standard (neben der exe)";
const char* const PROGRAMMDATEI_NAME = "Taverdo.exe";
const bool AUFGABENPLANUNG = true;
const char* const PROGRAMMDATEI_WORT = "die exe";
const char* const ORDNER_OHNE_SCHREIBRECHT = "„C:\\Programme“";
const char* const PROGRAMMORDNER_BEISPIEL = "C:\\Taverdo";

std::string firewall_hinweis(int port) {
  return "Hinweis: In der Windows-Firewall eingehende Verbindungen auf Port " + std::to_string(port) + " erlauben.";
}

}  // namespace taverdo::plattform
