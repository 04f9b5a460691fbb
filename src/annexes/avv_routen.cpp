// Routes of the annexes: avv.
#include "server/routen.h"

namespace taverdo {

void avv_routen(Router&) {}

}  // namespace taverdo
