// The route tables of the register.
#pragma once
#include "server/router.h"

namespace taverdo {

void mandant_routen(Router& r);     // /, /mandant/...
void editor_routen(Router& r);      // activity editor
void historie_routen(Router& r);    // change history
void starter_routen(Router& r);     // starter examples

// All four, in this order.
void register_routen(Router& r);

}  // namespace taverdo
