// Routes of the annexes: tom.
#include "server/routen.h"

namespace taverdo {

void tom_routen(Router&) {}

}  // namespace taverdo
