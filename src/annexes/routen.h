// The route tables of the annexes.
#pragma once
#include "server/router.h"

namespace taverdo {

void tom_routen(Router& r);         // /toms
void audit_routen(Router& r);       // /audits
void avv_routen(Router& r);         // /av-vertraege

// All three, in this order.
void anhang_routen(Router& r);

}  // namespace taverdo
