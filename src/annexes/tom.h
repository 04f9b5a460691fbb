// TOM annex: what the company page and the checks read of it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// tom_erfasst: the company's TOMs count as recorded when the stored
// selection is not empty or at least one free text is not blank. Without a
// row: false. A stored document that is not a JSON object throws.
bool tom_erfasst(db::Verbindung& con, std::int64_t mid);

// tom_verweis_ohne_toms: the warning when an activity refers to the general
// TOMs ("allgemeine TOMs" anywhere in toms) while they are not recorded;
// nothing otherwise. rows: all activities of the company, any status.
std::optional<std::string> tom_verweis_ohne_toms(const Datensatz& m, const std::vector<Datensatz>& rows,
                                                 bool erfasst);

}  // namespace taverdo
