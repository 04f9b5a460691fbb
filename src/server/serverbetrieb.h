// Running state, saved server settings, restart and stop, and the address
// under which the users' computers reach the program.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/anfrage.h"
#include "server/vorlagen.h"

namespace taverdo {

// LAUFEND: port and network access of the server running in this process,
// or nothing before serving starts.
struct Laufend {
  int port = 0;
  bool netzwerk = false;
};
std::optional<Laufend> laufend();
// laufend_setzen: the running port and network access, written once at start.
void laufend_setzen(int port, bool netzwerk);

// server_gespeichert: (port, network access) as saved in verzeichnis.ini now.
std::pair<int, bool> server_gespeichert();

// server_formular: checks the form fields port and netzwerk.
struct ServerFormular {
  int port = 5000;
  bool netzwerk = true;
  std::optional<std::string> fehler;
};
ServerFormular server_formular(const Anfrage& a);

// server_speichern: writes [server]; true when the running server must
// restart for the new values. File-system errors are thrown.
bool server_speichern(int port, bool netzwerk);

// neustart_seite: triggers the restart and answers with neustart.html. With
// hintergrund the caller has switched to background operation already: the
// page waits for the task's process, and no restart is triggered here.
void neustart_seite(Anfrage& a, int port, bool netzwerk, const std::string& text = {},
                    bool hintergrund = false, const std::string& titel = {});

// neustart_ausloesen: starts the successor and ends this process 1.5 s later.
void neustart_ausloesen();
// Starts the successor as neustart_ausloesen does, with further arguments,
// but schedules no end of this process; its process id. Throws when it
// cannot be started.
long nachfolger_starten(const std::vector<std::string>& zusatz = {});

// STARTPROBE: the option that has a successor answer /status on a loopback
// port of its own while it waits for this process to end, followed by the
// port ("--startprobe=PORT").
inline constexpr const char* STARTPROBE = "--startprobe=";

// The two waits of that hand-over. The old program decides: it ends once
// the successor has answered, or ends the successor and puts its own
// program file back when no answer came within PROBE_ANTWORT_FRIST. Two
// minutes: on a busy server, or with a virus scanner that reads every new
// program file at its first start, a start takes tens of seconds, and the
// administrator's browser waits for the answer meanwhile, which browsers
// allow for several minutes.
inline constexpr std::chrono::seconds PROBE_ANTWORT_FRIST{120};
// The successor waits that long for the old program to end, and half a
// minute more for the old program's own end after the answer: it never
// gives up first, since after that it would find the old program still on
// the port, end, and so turn a working update into a rollback.
inline constexpr std::chrono::seconds PROBE_ALTER_PROZESS_FRIST =
    PROBE_ANTWORT_FRIST + std::chrono::seconds(30);
// programm_beenden: ends this process 1.5 s later.
void programm_beenden();

// netzwerk_adresse: the address for the users' computers.
std::string netzwerk_adresse(const Anfrage& a);
// server_ip: this computer's IPv4 address, or nothing.
std::optional<std::string> server_ip();
// programm_datei: the path of the running program file.
std::string programm_datei();

// warte_auf_prozess: waits for another process to end (at most the given
// seconds, then half a second more); a text that is no process id returns
// at once.
void warte_auf_prozess(const std::string& pid_text, double sekunden = 20);
// Restart: waits for the old process (at most 20 s, then half a second).
void auf_prozess_warten(const std::string& pid);

// The address to return to after a restart with these settings: scheme,
// host of the request, new port; 127.0.0.1 or empty when network access is
// off (at the server or from another computer).
std::string neustart_adresse(const Anfrage& a, int port, bool netzwerk);

// nachfolger_adresse: the address the successor of a restart will listen on:
// this request's host with the port and network access of verzeichnis.ini,
// from which the successor takes them (an override by VVZ_PORT or VVZ_HOST
// is not passed on).
std::string nachfolger_adresse(const Anfrage& a);

// The values of neustart.html. Empty texts count as not given.
struct NeustartWerte {
  std::string titel;  // heading; empty: by update or "Einstellungen gespeichert"
  std::string text;
  std::string update;        // message of an installed update
  bool automatisch = false;  // a restart is under way: the page waits for it
  std::string port;          // new port, for the sentence "mit Port ..."
  std::string neu;           // address to return to
  std::string ziel_version;  // update: the version that must answer
  std::string programm;      // program file path
  bool beendet = false;      // the program was stopped
};
// Answers with neustart.html (window title "Neustart") in the layout.
void neustart_antwort(Anfrage& a, const NeustartWerte& w);

// The values of the server-operation cards of the setup page: adresse, ip (false when
// there is none), server (port, netzwerk as saved), programm, lokal.
Daten serverbetrieb_werte(Anfrage& a);

// The desktop shortcut file for an address (four lines, CR LF).
std::string verknuepfung_text(const std::string& adresse);

}  // namespace taverdo
