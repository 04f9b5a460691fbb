// The route table of the documents.
#pragma once
#include "server/router.h"

namespace taverdo {

void dokumente_routen(Router& r);   // print view, CSV, XLSX

}  // namespace taverdo
