// The platform layer: everything that differs between Windows and POSIX
// systems. plattform_windows.cpp and plattform_posix.cpp implement it; the
// build picks one.
#pragma once
#include <optional>
#include <string>

namespace taverdo::plattform {

// Absolute path of the running program file.
std::string programmdatei();

// Prepares the console: Quick Edit off and the window title (Windows only);
// standard streams unbuffered per line.
void konsole_vorbereiten(const std::string& titel);

// Reads one line from standard input after printing the prompt; without echo
// when hide is set and standard input is a terminal. Nothing on end of input
// or interrupt. The line ending is removed.
std::optional<std::string> zeile_lesen(const std::string& prompt, bool verbergen);

// True when standard input is a terminal / console.
bool eingabe_ist_terminal();

// Opens the address in the default web browser; errors are ignored.
void browser_oeffnen(const std::string& url);

// The host name of this computer.
std::string rechnername();

// The name of the operating-system account that runs the program, or empty.
std::string betriebssystem_benutzer();

// Waits for the process with this id to end, at most the given seconds.
// An empty or invalid id returns at once.
void auf_prozess_warten(const std::string& pid, double sekunden);

// A path from the settings file with the separators of this system: a file
// written on Windows uses "\", which on POSIX systems becomes "/".
std::string trenner_angleichen(const std::string& pfad);

// True when the two absolute, normalised paths name the same file by this
// system's rules: Windows ignores letter case and reads "/" as "\"; POSIX
// compares exactly, or finds one existing file under both names.
bool dieselbe_datei(const std::string& a, const std::string& b);

// Ends the process at once with the given status, running no destructors.
[[noreturn]] void sofort_beenden(int status);

}  // namespace taverdo::plattform
