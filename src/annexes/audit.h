// Audit log: what the company page reads of it.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "common/datum.h"
#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// AUDIT_INTERVALL_TAGE: default distance from one audit to the next.
inline constexpr int AUDIT_INTERVALL_TAGE = 365;

// The result that counts as open measures.
inline constexpr const char* AUDIT_MASSNAHMEN_OFFEN = "Feststellungen – Maßnahmen offen";

struct AuditStatus {
  std::optional<Datensatz> letztes;  // latest audit, or nothing
  std::optional<Tag> faellig_am;     // due date of the next audit, or nothing
  bool ueberfaellig = true;          // no audit at all counts as overdue
  std::vector<Datensatz> offen;      // every audit with open measures
};

// audits: all audits of the company, newest first (datum, then id, descending).
std::vector<Datensatz> audits(db::Verbindung& con, std::int64_t mid);

// audit_status over an already loaded list (newest first), as of today.
AuditStatus audit_status_aus(const std::vector<Datensatz>& liste, const Tag& heute);

// audit_status: the company's audit state as of today (one query).
AuditStatus audit_status(db::Verbindung& con, std::int64_t mid);

}  // namespace taverdo
