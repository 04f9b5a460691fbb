// Routes of the register: editor.
#include "server/routen.h"

namespace taverdo {

void editor_routen(Router&) {}

}  // namespace taverdo
