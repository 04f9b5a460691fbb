// Routes of the annexes: audit.
#include "server/routen.h"

namespace taverdo {

void audit_routen(Router&) {}

}  // namespace taverdo
