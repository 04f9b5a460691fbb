// Routes of the register: historie.
#include "server/routen.h"

namespace taverdo {

void historie_routen(Router&) {}

}  // namespace taverdo
