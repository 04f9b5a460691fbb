// Autostart as a scheduled task of the Windows Task Scheduler: the task
// definition, its state, setting it up and removing it through schtasks.exe,
// the switch to background operation and the start through the task.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/befehl.h"
#include "platform/plattform.h"
#include "server/anfrage.h"
#include "server/vorlagen.h"

namespace taverdo {

// Name of the task, in the root folder of the Task Scheduler.
inline constexpr const char* AUTOSTART_AUFGABE = "Taverdo";
// The task's argument; a program that finds it among its own arguments
// runs in background operation.
inline constexpr const char* AUTOSTART_ARGUMENTE = "--ohne-browser";
// Full access for Administrators and Local System; read and execute for
// Authenticated Users, so that any signed-in user may start the task.
inline constexpr const char* AUTOSTART_RECHTE = "D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;GRGX;;;AU)";
// The Task Scheduler schema's namespace in brace notation, for qualified
// element look-ups.
inline constexpr const char* TASK_NS = "{http://schemas.microsoft.com/windows/2004/02/mit/task}";
// The message whenever Windows refuses a task operation for lack of rights.
inline constexpr const char* AUTOSTART_ADMIN_HINWEIS =
    "Dafür sind Administratorrechte nötig. Programm beenden und einmal mit Rechtsklick → „Als Administrator "
    "ausführen“ starten, dann hier erneut klicken.";

// The state of the task and of this process (autostart_status).
struct AutostartStatus {
  bool vorhanden = false;             // the task exists (also when it cannot be parsed)
  std::string unbekannt;              // why the state is unknown; empty when known
  std::string programm;               // the task's command, without surrounding quotes
  std::string argumente;              // the task's arguments
  bool passt = false;                 // the command is this program file
  bool aktiv = false;                 // the task is enabled
  bool beim_start = false;            // it has an enabled boot trigger
  bool system = false;                // it runs as SYSTEM
  std::string zeitlimit;              // execution time limit; empty for none
  std::vector<std::string> veraltet;  // why its settings differ from ours, in check order
  bool hintergrund = false;           // this process runs in background operation
  bool adminrechte = false;           // this process has administrator rights
  std::string befehl;                 // the console command that sets up the autostart
};

// What schtasks.exe answered: exit code 0, the decoded output, and the
// trimmed error text (or a text of its own for a failure without one).
struct SchtasksAntwort {
  bool ok = false;
  std::string ausgabe;
  std::string fehler;
};

// The outside world of the autostart. The program uses the real one; tests
// put in a scheduler that records the calls and answers as schtasks.exe does.
struct AutostartUmgebung {
  // Runs schtasks.exe with the arguments (30 s limit, no window).
  std::function<plattform::BefehlErgebnis(const std::vector<std::string>&)> schtasks;
  // hat_adminrechte.
  std::function<bool()> adminrechte;
  // The arguments this process was started with (without the program name).
  std::function<std::vector<std::string>()> argumente;
  // Starts a process that outlives this one (plattform::prozess_starten).
  std::function<long(const std::vector<std::string>&, const std::vector<plattform::UmgebungAenderung>&,
                     const std::string&, plattform::Fenster)>
      prozess_starten;
  // Ends this process 1.5 seconds later (programm_beenden).
  std::function<void()> beenden;
  // Pauses the waiting loops of the console paths.
  std::function<void(std::chrono::milliseconds)> pause;
  // The system has the Task Scheduler (plattform::AUFGABENPLANUNG).
  std::function<bool()> aufgabenplanung;
};
// The real outside world.
AutostartUmgebung autostart_echte_umgebung();
// The one in use (a copy; safe on any thread).
AutostartUmgebung autostart_umgebung();
// Replaces it (tests, before any request runs).
void autostart_umgebung_setzen(AutostartUmgebung u);

// aufgabenplanung_vorhanden: the autostart can run through the Task
// Scheduler here. Without it nothing offers a task: the card shows a unit
// of the service manager instead (dienst_daten).
bool aufgabenplanung_vorhanden();
// The systemd unit that starts this program file at boot: its folder as
// working directory, the user given, without a browser.
std::string dienst_einheit(const std::string& programm, const std::string& benutzer);
// The values of the card for a system without the Task Scheduler.
Daten dienst_daten();
// The console text of --autostart-einrichten there: unit and commands.
std::string dienst_anleitung();

// schtasks: runs schtasks.exe with the arguments.
SchtasksAntwort schtasks(const std::vector<std::string>& argumente);
// zugriff_verweigert: the text reports that access was denied.
bool zugriff_verweigert(const std::string& text);
// hat_adminrechte: this process runs with administrator rights.
bool hat_adminrechte();
// autostart_befehl: the console command for the program file.
std::string autostart_befehl(const std::string& exe);
// autostart_xml: the task definition for the program file (UTF-8 text,
// lines ending in CR LF; the file is written in UTF-16).
std::string autostart_xml(const std::string& exe);
// The text as UTF-16 little endian with byte-order mark.
std::string utf16_mit_bom(const std::string& utf8);
// gleiche_datei: both paths non-empty and naming the same file by Windows
// rules (quotes, %NAME%, letter case and separators do not matter).
bool gleiche_datei(const std::string& a, const std::string& b);
// autostart_status: the state of the task, read afresh.
AutostartStatus autostart_status();
// The task state from the text schtasks /Query /XML gave, on top of the
// process values already filled in; exe is this program file.
AutostartStatus status_aus_xml(const std::string& text, AutostartStatus st, const std::string& exe);
// autostart_fehlertext: the message for a refusal of the Task Scheduler.
std::string autostart_fehlertext(const std::string& fehler);
// autostart_einrichten: creates or replaces the task; empty text or a message.
std::string autostart_einrichten(const std::string& exe);
std::string autostart_einrichten();
// autostart_entfernen: deletes the task; empty text or a message.
std::string autostart_entfernen();

// hintergrund_umstellen: starts the auxiliary process and ends this process
// 1.5 seconds later. A process that cannot be started throws.
void hintergrund_umstellen();
// A restart of this process goes through the task: the program runs packaged
// in background operation, and the task exists and points to this file.
bool neustart_ueber_aufgabe();
// aufgabe_starten: the auxiliary process; true when the task was started.
bool aufgabe_starten(const std::string& pid_text);
// ueber_aufgabe_starten: true when the task was started and answers on the
// port, so that this console process may end.
bool ueber_aufgabe_starten(int port);
// autostart_cli: the console command --autostart-einrichten; exit status.
int autostart_cli();

// The values of the autostart card for the state; autostart_fehler: an
// autostart action has just failed.
Daten autostart_daten(const AutostartStatus& st, bool autostart_fehler);
// POST /einrichtung/autostart (einrichtung_autostart).
void einrichtung_autostart(Anfrage& a);

// --autostart-einrichten: console set-up of the scheduled task; exit status.
int autostart_befehl();
// --aufgabe-starten: auxiliary process of background operation; exit status.
int aufgabe_starten_befehl(const std::vector<std::string>& args);
// Offers the start to the scheduled task; true when the program may end.
bool aufgabe_anbieten(int port);

}  // namespace taverdo
