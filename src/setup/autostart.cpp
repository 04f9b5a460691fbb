// The scheduled task for starting at boot (console paths).
#include "server/konsole.h"
#include "server/start_schritte.h"

namespace taverdo {

int autostart_befehl() { fehler_beenden("Der Autostart ist in dieser Version noch nicht verfügbar."); }
int aufgabe_starten_befehl(const std::vector<std::string>&) {
  fehler_beenden("Der Autostart ist in dieser Version noch nicht verfügbar.");
}
bool aufgabe_anbieten(int) { return false; }

}  // namespace taverdo
