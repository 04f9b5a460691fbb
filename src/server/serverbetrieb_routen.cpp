// Routes of the server settings, restart and stop, and the shortcut file.
#include "server/routen.h"

namespace taverdo {

void serverbetrieb_routen(Router&) {}

}  // namespace taverdo
