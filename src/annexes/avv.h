// Processor-contract register: what the rest of the register reads of it.
#pragma once
#include <cstdint>
#include <set>

#include "server/db.h"

namespace taverdo {

// aktive_avv: ids of the company's activities linked to at least one of its
// contracts whose status is exactly "Aktiv" (one query).
std::set<std::int64_t> aktive_avv(db::Verbindung& con, std::int64_t mid);

}  // namespace taverdo
