// Routes of the register: starter.
#include "server/routen.h"

namespace taverdo {

void starter_routen(Router&) {}

}  // namespace taverdo
