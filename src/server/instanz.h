// The instance identifier of the active database.
#pragma once
#include <string>

namespace taverdo {

// instanz_kennung: first 16 hex digits of SHA-256 over the case-normalised
// active database path (Unicode simple case folding on every system, "/" as
// "\").
std::string instanz_kennung();
// The same for a given path.
std::string instanz_kennung_fuer(const std::string& pfad);

}  // namespace taverdo
