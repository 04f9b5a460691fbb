// The platform layer: everything that differs between Windows and POSIX
// systems. plattform_windows.cpp and plattform_posix.cpp implement it; the
// build picks one.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The path in the form that Windows compares file names in: letters in
// lower case, "/" read as "\". Equal forms name the same file on Windows,
// which folds letter case beyond ASCII (Büro and BÜRO); on other systems,
// where only the comparison of Windows paths needs it, ASCII letters only.
std::string windows_normalform(const std::string& pfad);

// True when the two absolute, normalised paths name the same file by this
// system's rules: Windows ignores letter case and reads "/" as "\"; POSIX
// compares exactly, or finds one existing file under both names.
bool dieselbe_datei(const std::string& a, const std::string& b);

// Writes what the C stream holds through to the disk (flushes it first):
// before a new file takes an old one's name by rename, or a power loss
// could leave the name on an empty file. False with errno set on failure.
bool auf_platte_schreiben(std::FILE* f);

// Gives memory that the allocator keeps free back to the system (once the
// server is quiet after a large answer, so the process returns to its
// resting size).
void speicher_zurueckgeben();

// Sets up the allocator for a server with a thread per connection, first
// thing in main: one heap shared by all threads, so memory freed by one
// request serves the next one on another thread and goes back to the
// system in a quiet moment.
void speicher_einrichten();

// Ends the process at once with the given status, running no destructors.
[[noreturn]] void sofort_beenden(int status);

// A variable of this process's environment as UTF-8 text, or nothing when
// it is not set (Windows reads it as UTF-16, not in the ANSI code page).
std::optional<std::string> umgebung(const std::string& name);

// Sets a variable in this process's environment (inherited by children).
void umgebung_setzen(const std::string& name, const std::string& wert);

// The id of the running process.
long prozess_id();

// The arguments the running process was started with, without the program
// name.
std::vector<std::string> argumente();

// main's arguments in UTF-8, the program name first. On Windows the narrow
// arguments are in the ANSI code page: the rest is read from the UTF-16
// command line.
std::vector<std::string> befehlszeile(int argc, char** argv);

// One change of the environment of a started process: the variable is set
// to the text, or removed when there is none.
using UmgebungAenderung = std::pair<std::string, std::optional<std::string>>;

// How a started process appears: in a console window of its own, or
// without any window (Windows; POSIX systems have no such choice).
enum class Fenster { neue_konsole, keines };

// Starts befehl[0] with the further arguments as a process of its own that
// outlives this one: the current environment with the changes, the given
// working directory, no handle or file descriptor of this process inherited
// (POSIX: standard input, output and error stay; a new session). Returns
// the process id; a process that cannot be started throws
// std::runtime_error with the system's message.
long prozess_starten(const std::vector<std::string>& befehl, const std::vector<UmgebungAenderung>& umgebung,
                     const std::string& arbeitsordner, Fenster fenster);

// True while the process started by prozess_starten with this id runs; a
// child that has ended is reaped.
bool prozess_laeuft(long pid);
// Ends the process started by prozess_starten at once (and reaps it).
void prozess_abbrechen(long pid);

// The IPv4 address this computer uses on its way to the target address (a
// connected UDP socket; nothing is sent), or nothing on any error.
std::optional<std::string> ausgehende_ipv4(const std::string& ziel, int port);

// A native file dialog: open an existing file or choose where to save one.
struct DateiDialog {
  bool speichern = false;  // save dialog; otherwise the open dialog
  std::string titel;
  // File-type filters in the order shown: (label, pattern such as "*.db").
  std::vector<std::pair<std::string, std::string>> filter;
  std::string vorschlag;    // proposed file name (save dialog), or empty
  std::string endung;       // such as ".db", appended when the typed name has none; or empty
  std::string startordner;  // an existing folder
};

// Shows the dialog on the desktop of the session this process runs in,
// owned by an invisible window that stays on top of all others, and waits
// until it is closed. The chosen path, absolute and normalised by this
// system's rules, or nothing when it was cancelled. Throws
// std::runtime_error with a German reason when no dialog can be shown (no
// visible desktop, no graphical toolkit).
std::optional<std::string> datei_dialog_zeigen(const DateiDialog& dialog);

}  // namespace taverdo::plattform
