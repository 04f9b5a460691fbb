// The CSV export of the activities: one row per activity, one column per
// catalogue field, for spreadsheet programs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "register/datensatz.h"

namespace taverdo {

// csv_sicher: a value that a spreadsheet program would read as a formula
// gets an apostrophe in front ("=", "+", "@", tab, CR first, or "-"
// followed by something other than a blank), and so does such a value with
// apostrophes already in front ("'=Formel"), so the import, which removes
// one apostrophe before these beginnings, reads every value back unchanged;
// everything else stays as it is.
std::string csv_sicher(std::string_view wert);

// True when csv_sicher puts an apostrophe in front of the value.
bool csv_apostroph_noetig(std::string_view wert);

// One field as written: in double quotes (inner quotes doubled) when it
// holds ";", a double quote, CR or LF; otherwise as it is.
std::string csv_feld(std::string_view wert);

// The whole file: byte-order mark, the header row of the catalogue labels,
// one row per activity in the given order; CR LF after every row.
std::string csv_datei(const std::vector<Datensatz>& eintraege);

}  // namespace taverdo
