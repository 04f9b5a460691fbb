// Processing activities: loading, the one saving routine through which every
// content change passes (row and history entry in one transaction), the
// running-number proposal, the author name and the form validation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "register/datensatz.h"
#include "server/anfrage.h"
#include "server/db.h"

namespace taverdo {

// get_verarbeitung: the verarbeitung row vid of the request's connection;
// an id without a row ends the request with 404.
Datensatz get_verarbeitung(std::int64_t vid);

// save_verarbeitung: inserts (no vid, history "angelegt") or updates (vid,
// history "geändert") the activity with the catalogue values of data, writes
// the history entry and commits both together. Returns the activity's id.
std::int64_t save_verarbeitung(db::Verbindung& db, std::int64_t mid, const Datensatz& data,
                               std::optional<std::int64_t> vid = std::nullopt);

// verarbeitung_schreiben: the same without the commit, for a caller that
// writes several activities in one transaction (the import).
std::int64_t verarbeitung_schreiben(db::Verbindung& db, std::int64_t mid, const Datensatz& data,
                                    std::optional<std::int64_t> vid = std::nullopt);

// next_nr: "V-" and the highest counted running number of the company plus
// one, at least three digits ("V-001" when none counts).
std::string next_nr(db::Verbindung& db, std::int64_t mid);

// The running number that follows a list of stored numbers (next_nr's rule
// without the database).
std::string naechste_nummer(const std::vector<std::string>& nummern);

// aktueller_benutzer: the signed-in user's name, else the operating-system
// account, else the environment variable USERNAME, else "unbekannt".
std::string aktueller_benutzer();

// form_to_data: every catalogue key with its submitted value, line ends as
// LF and trimmed at both ends, or the empty text.
Datensatz form_to_data(const Anfrage& a);

// validate: the messages that block saving, in rule order; select values
// that are not an option are corrected in data without a message.
std::vector<std::string> validate(Datensatz& data, const std::string& rolle);

}  // namespace taverdo
