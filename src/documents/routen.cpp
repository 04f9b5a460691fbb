// Routes of the documents: print view, CSV and XLSX export.
#include "server/routen.h"

namespace taverdo {

void dokumente_routen(Router&) {}

}  // namespace taverdo
