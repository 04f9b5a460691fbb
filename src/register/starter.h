// Which starter examples a company still lacks. An example counts as present
// while some activity of the company bears its exact name; renaming or
// deleting it makes it missing again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// fehlende_beispiele: the indexes into STARTER, in list order, of the examples
// whose bezeichnung no activity of company mid bears (exact, case-sensitive).
std::vector<size_t> fehlende_beispiele(db::Verbindung& db, std::int64_t mid);

// The same over activities already loaded (all of one company), without a
// further query: the company page has read them anyway.
std::vector<size_t> fehlende_beispiele(const std::vector<Datensatz>& eintraege);

// The bezeichnung of example i.
const std::string& beispiel_bezeichnung(size_t i);

}  // namespace taverdo
