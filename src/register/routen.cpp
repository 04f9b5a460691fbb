// The register's routes: the company page, the activity editor, the change
// history and the starter examples.
#include "register/routen.h"

namespace taverdo {

void register_routen(Router& r) {
  mandant_routen(r);
  editor_routen(r);
  historie_routen(r);
  starter_routen(r);
}

}  // namespace taverdo
