// The route tables of the setup page and its cards' actions.
#pragma once
#include "server/router.h"

namespace taverdo {

void einrichtung_routen(Router& r); // /einrichtung...
void update_routen(Router& r);      // /einrichtung/update
void sicherung_routen(Router& r);   // /einrichtung/sicherung...

}  // namespace taverdo
