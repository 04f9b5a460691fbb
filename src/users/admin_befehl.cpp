// The emergency administrator command --admin-passwort.
#include "server/konsole.h"
#include "server/start_schritte.h"

namespace taverdo {

int admin_passwort_setzen() { fehler_beenden("Der Befehl --admin-passwort ist noch nicht verfügbar."); }

}  // namespace taverdo
