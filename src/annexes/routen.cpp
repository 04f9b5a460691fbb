// The annexes' routes: TOMs, audits and processing contracts.
#include "annexes/routen.h"

namespace taverdo {

void anhang_routen(Router& r) {
  tom_routen(r);
  audit_routen(r);
  avv_routen(r);
}

}  // namespace taverdo
