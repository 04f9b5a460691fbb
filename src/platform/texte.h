// Texts that name things of the operating system: the program file, its
// folders, the firewall and the Task Scheduler. texte_windows.cpp and texte_posix.cpp hold
// each system's words; the build picks one.
#pragma once
#include <string>

namespace taverdo::plattform {

// DB_QUELLE while the standard database beside the program file is in use.
extern const char* const QUELLE_STANDARD;

// The name under which the user starts the program file.
extern const char* const PROGRAMMDATEI_NAME;

// Whether the system has the Windows Task Scheduler, through which the
// autostart runs; elsewhere the card offers a unit of the service manager.
extern const bool AUFGABENPLANUNG;

// A folder where programs lie and users may not write, quoted as the
// database error names it.
extern const char* const ORDNER_OHNE_SCHREIBRECHT;

// A folder for program file and database together, as the setup page
// suggests one.
extern const char* const PROGRAMMORDNER_BEISPIEL;

// The program file in words, as a confirmation on the setup page names it.
extern const char* const PROGRAMMDATEI_WORT;

// The banner's hint, without indentation, to let the network users'
// connections to the port through the firewall of this system.
std::string firewall_hinweis(int port);

}  // namespace taverdo::plattform
