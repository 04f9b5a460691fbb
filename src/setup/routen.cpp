// Routes of the setup subsystem.
#include "server/routen.h"

namespace taverdo {

void einrichtung_routen(Router&) {}

}  // namespace taverdo
