// POSIX implementation of the rights test: administrator rights in the
// Windows sense do not exist here.
#include "platform/rechte.h"

namespace taverdo::plattform {

bool hat_adminrechte() { return false; }

}  // namespace taverdo::plattform
