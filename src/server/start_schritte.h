// Steps of the start-up that belong to other parts of the program: the
// console commands, restart waiting, port choice, the scheduled task and
// the tidy-up after an update.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace taverdo {

// --admin-passwort: the emergency administrator command; exit status.
int admin_passwort_setzen();
// --update-paket <file>: builds an update package; exit status.
int update_paket_befehl(const std::vector<std::string>& args);
// --autostart-einrichten: console set-up of the scheduled task; exit status.
int autostart_befehl();
// --aufgabe-starten: auxiliary process of background operation; exit status.
int aufgabe_starten_befehl(const std::vector<std::string>& args);

// --sicherung ZIEL: a consistent copy of the active database; exit status.
int sicherung_befehl(const std::vector<std::string>& args);

// Restart: waits for the old process (at most 20 s, then half a second).
void auf_prozess_warten(const std::string& pid);
// Restart: up to 60 tests of the port with 0.5 s pauses.
void auf_freien_port_warten(int port);

struct PortWahl {
  std::optional<int> port;
  bool laeuft_schon = false;
};
// port_waehlen: the port to serve on, or that an own instance runs there.
PortWahl port_waehlen(int start, bool fest);

// Offers the start to the scheduled task; true when the program may end.
bool aufgabe_anbieten(int port);

// LAUFEND: the running port and network access, written once.
void laufend_setzen(int port, bool netzwerk);

// Tidy-up after a self-update.
void nach_update_aufraeumen();

// Starts the daily backup in the background.
void taegliche_sicherung_starten();

}  // namespace taverdo
