// Routes of the users subsystem: sign-in, sign-out, own password.
#include "server/routen.h"

namespace taverdo {

void benutzer_routen(Router&) {}

}  // namespace taverdo
