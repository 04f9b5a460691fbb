// Console texts of the program file on Linux and other POSIX systems: the
// file is called taverdo, and a firewall, if any, is the system's own
// (nftables, ufw, firewalld ...), not the Windows Firewall.
#include "platform/texte.h"

namespace taverdo::plattform {

const char* const QUELLE_STANDARD = "Standard (neben der Programmdatei)";
const char* const PROGRAMMDATEI_NAME = "taverdo";
const bool AUFGABENPLANUNG = false;
const char* const PROGRAMMDATEI_WORT = "die Programmdatei";
const char* const ORDNER_OHNE_SCHREIBRECHT = "„/usr“";
const char* const PROGRAMMORDNER_BEISPIEL = "/opt/taverdo";

std::string firewall_hinweis(int port) {
  return "Hinweis: Ist auf diesem Rechner eine Firewall aktiv, dort eingehende Verbindungen auf Port " +
         std::to_string(port) + " erlauben.";
}

}  // namespace taverdo::plattform
