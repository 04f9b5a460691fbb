// The route table of the import.
#pragma once
#include "server/router.h"

namespace taverdo {

void import_routen(Router& r);      // /mandant/{mid}/import...

}  // namespace taverdo
