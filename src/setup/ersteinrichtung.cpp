// First-run setup: the test whether it is needed.
#include "setup/ersteinrichtung.h"

#include "server/schema.h"
#include "users/benutzer.h"

namespace taverdo {

bool ersteinrichtung_noetig() { return datenbank_problem().has_value() || !benutzer_vorhanden(); }

}  // namespace taverdo
