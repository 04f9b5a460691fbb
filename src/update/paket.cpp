// Self-update: the update package and the tidy-up after an update.
#include "server/konsole.h"
#include "server/start_schritte.h"

namespace taverdo {

int update_paket_befehl(const std::vector<std::string>&) {
  fehler_beenden("Update-Pakete können in dieser Version noch nicht erstellt werden.");
}
void nach_update_aufraeumen() {}

}  // namespace taverdo
