// First-run setup.
#pragma once

namespace taverdo {

// ersteinrichtung_noetig: the active database has a problem or no user.
bool ersteinrichtung_noetig();

}  // namespace taverdo
