// Routes of the setup subsystem: the setup page, first-run setup, database
// selection, user administration and the autostart. The server settings'
// actions register themselves.
#include "setup/routen.h"

#include "setup/autostart.h"
#include "setup/benutzerverwaltung.h"
#include "setup/datenbankwahl.h"
#include "setup/einrichtung.h"
#include "setup/ersteinrichtung.h"

namespace taverdo {

void einrichtung_routen(Router& r) {
  r.get("/einrichtung", "einrichtung", einrichtung);
  r.post("/einrichtung/erst", "einrichtung_erst", einrichtung_erst);
  r.post("/einrichtung/dialog", "einrichtung_dialog", einrichtung_dialog);
  r.post("/einrichtung/datenbank", "einrichtung_datenbank", einrichtung_datenbank);
  r.get("/einrichtung/benutzer/{name}/passwort", "einrichtung_passwort", einrichtung_passwort);
  r.post("/einrichtung/benutzer", "einrichtung_benutzer", einrichtung_benutzer);
  r.post("/einrichtung/autostart", "einrichtung_autostart", einrichtung_autostart);
}

}  // namespace taverdo
