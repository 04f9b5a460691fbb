// The console paths of the autostart: --autostart-einrichten, the auxiliary
// process --aufgabe-starten, and the start-up's offer to hand over to the task.
#include "setup/autostart.h"

#include <iostream>

#include "common/text.h"
#include "platform/texte.h"
#include "server/konsole.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"

namespace taverdo {

int autostart_cli() {
  if (!ist_paketiert())
    fehler_beenden(std::string("Der Autostart kann nur mit ") + plattform::PROGRAMMDATEI_NAME +
                   " eingerichtet werden.");
  // No Task Scheduler: the service manager starts the program; what to
  // put where is printed, since only root may do it.
  if (!aufgabenplanung_vorhanden()) {
    std::cout << dienst_anleitung() << std::flush;
    return 0;
  }
  const std::string exe = programm_datei();
  std::string fehler = autostart_einrichten(exe);
  if (!fehler.empty()) fehler_beenden(fehler);
  std::cout << "Autostart eingerichtet: Aufgabe „" << AUTOSTART_AUFGABE << "“ startet " << exe
            << " beim Systemstart." << std::endl;
  return 0;
}

int autostart_befehl() { return autostart_cli(); }

int aufgabe_starten_befehl(const std::vector<std::string>& args) {
  std::string pid;
  for (size_t i = 1; i < args.size(); ++i) {
    if (beginnt_mit(args[i], "--warte-auf=")) {
      pid = args[i].substr(args[i].find('=') + 1);
      break;
    }
  }
  return aufgabe_starten(pid) ? 0 : 1;
}

bool aufgabe_anbieten(int port) { return ueber_aufgabe_starten(port); }

}  // namespace taverdo
