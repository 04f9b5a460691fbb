// What the company page and the entry editor show of the annexes: which
// activities have an active contract, whether the TOMs are recorded, the
// warning for a reference to the general TOMs while there are none, and the
// audit state. The annexes stand above the register: they build on its
// records and catalogue, and implement these questions of the register
// (annexes/avv.cpp, tom.cpp, audit.cpp); the register names only what it
// asks, and includes nothing of the annexes.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/datum.h"
#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// aktive_avv: ids of the company's activities linked to at least one of its
// contracts whose status is exactly "Aktiv" (one query).
std::set<std::int64_t> aktive_avv(db::Verbindung& con, std::int64_t mid);

// tom_erfasst: the company's TOMs count as recorded. Without a row: false.
bool tom_erfasst(db::Verbindung& con, std::int64_t mid);

// tom_verweis_ohne_toms: the warning when an activity refers to the general
// TOMs ("allgemeine TOMs" anywhere in toms) while they are not recorded
// (erfasst = tom_erfasst of the company); nothing otherwise. rows: all
// activities of the company, any status.
std::optional<std::string> tom_verweis_ohne_toms(const Datensatz& m, const std::vector<Datensatz>& rows,
                                                 bool erfasst);
// The parts of it for pages that see one activity at a time: whether this
// activity refers to the general TOMs, and the warning for a company where
// some did.
bool verweist_auf_allgemeine_toms(const Datensatz& e);
std::optional<std::string> tom_verweis_warnung(bool verweis, bool erfasst);

struct AuditStatus {
  std::optional<Datensatz> letztes;  // latest audit, or nothing
  std::optional<Tag> faellig_am;     // due date of the next audit, or nothing
  bool ueberfaellig = true;          // no audit at all counts as overdue
  std::vector<Datensatz> offen;      // every audit with open measures
};

// audit_status: the company's audit state as of today (one query).
AuditStatus audit_status(db::Verbindung& con, std::int64_t mid);

}  // namespace taverdo
