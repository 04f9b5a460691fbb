// Completeness checks of the register: missing master data, gaps and open
// points of an activity, the missing processor contract and the review due
// date. Pure functions over rows; nothing here reads or writes the database.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/datum.h"
#include "register/datensatz.h"

namespace taverdo {

// Labels of the company's missing master data (name, address, contact), in that order.
std::vector<std::string> luecken_mandant(const Datensatz& m);

// Gap messages of activity e of company m, in rule order. aktive_avv is the set
// of activity ids with an active processor contract; nullptr skips that rule.
std::vector<std::string> luecken_eintrag(const Datensatz& m, const Datensatz& e,
                                         const std::set<std::int64_t>* aktive_avv);

// True when the activity names a processor (or answers "Nein" to the contract
// question) but no active processor contract is linked to it.
bool avv_fehlt(const Datensatz& e, const std::set<std::int64_t>& aktive_avv);

// The form field a gap message of luecken_eintrag points to (its key), or
// the empty text for a message that is none of theirs.
std::string feld_der_luecke(const std::string& meldung);

// The editor's review-date hint: art is "keine" (not active, nothing is due),
// "faellig" (the date the next review is due) or "ueberfaellig" (is_faellig).
struct Pruefhinweis {
  std::string art;
  std::string text;
};
Pruefhinweis pruefhinweis(const Datensatz& e, Tag heute);

// True when an active activity's last review lies more than the review
// interval before today (local date), or was never recorded readably.
bool is_faellig(const Datensatz& e);

// The same against a given today.
bool is_faellig(const Datensatz& e, Tag heute);

}  // namespace taverdo
