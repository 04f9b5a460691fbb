// Texts of the console that name things of the operating system: the
// program file and the firewall. texte_windows.cpp and texte_posix.cpp hold
// each system's words; the build picks one.
#pragma once
#include <string>

namespace taverdo::plattform {

// DB_QUELLE while the standard database beside the program file is in use.
extern const char* const QUELLE_STANDARD;

// The name under which the user starts the program file.
extern const char* const PROGRAMMDATEI_NAME;

// The banner's hint, without indentation, to let the network users'
// connections to the port through the firewall of this system.
std::string firewall_hinweis(int port);

}  // namespace taverdo::plattform
