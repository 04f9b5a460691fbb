// Routes of the register: the change history of an activity.
#include "register/historie.h"
#include "register/routen.h"

namespace taverdo {

void historie_routen(Router& r) { r.get("/v/{vid:int}/historie", "v_historie", v_historie); }

}  // namespace taverdo
