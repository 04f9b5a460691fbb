// The change history of processing activities: the snapshot of a row, the
// entry written in the caller's transaction, and the history page.
#pragma once
#include <cstdint>
#include <string>

#include "register/datensatz.h"
#include "server/anfrage.h"
#include "server/db.h"

namespace taverdo {

// The history actions written by the editor.
inline constexpr const char* AKTION_ANGELEGT = "angelegt";
inline constexpr const char* AKTION_GEAENDERT = "geändert";
inline constexpr const char* AKTION_GEPRUEFT = "als geprüft markiert";
inline constexpr const char* AKTION_GELOESCHT = "gelöscht";

// snapshot_json: the row as one JSON object, members in the order the
// database reports the columns, ", " and ": " as separators, id and
// mandant_id as numbers, everything else as strings, non-ASCII as UTF-8.
std::string snapshot_json(const db::Zeile& zeile);
// The same for a record read from the table (ids given as their digits).
std::string snapshot_json(const Datensatz& d);

// log_change: inserts the history entry of activity vid (its current row as
// snapshot, now, aktueller_benutzer()) over db without committing; the
// caller commits the change and its entry together. The row must exist.
void log_change(db::Verbindung& db, std::int64_t vid, std::int64_t mid, const std::string& aktion);

// v_historie: the history page of activity vid, newest entry first (404
// without the activity).
void v_historie(Anfrage& a);

}  // namespace taverdo
