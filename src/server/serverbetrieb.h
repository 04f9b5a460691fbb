// Running state, saved server settings, restart and stop, and the address
// under which the users' computers reach the program.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "server/anfrage.h"

namespace taverdo {

// LAUFEND: port and network access of the server running in this process,
// or nothing before serving starts.
struct Laufend {
  int port = 0;
  bool netzwerk = false;
};
std::optional<Laufend> laufend();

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

// neustart_seite: triggers the restart (or background switch) and answers
// with neustart.html.
void neustart_seite(Anfrage& a, int port, bool netzwerk, const std::string& text = {}, bool hintergrund = false,
                    const std::string& titel = {});

// neustart_ausloesen: starts the successor and ends this process 1.5 s later.
void neustart_ausloesen();
// programm_beenden: ends this process 1.5 s later.
void programm_beenden();

// netzwerk_adresse: the address for the users' computers.
std::string netzwerk_adresse(const Anfrage& a);
// server_ip: this computer's IPv4 address, or nothing.
std::optional<std::string> server_ip();
// programm_datei: the path of the running program file.
std::string programm_datei();

}  // namespace taverdo
