// Routes of the register: mandant.
#include "server/routen.h"

namespace taverdo {

void mandant_routen(Router&) {}

}  // namespace taverdo
