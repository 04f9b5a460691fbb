// Audit log: the audit catalogue, reading and writing audits, the form rule
// shared with the contract register, and the due-date computation that the
// company page, the print view and the workbook read.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/datum.h"
#include "register/anhaenge.h"
#include "register/datensatz.h"
#include "register/katalog.h"
#include "server/db.h"

namespace taverdo {

// AUDIT_INTERVALL_TAGE: default distance from one audit to the next.
inline constexpr int AUDIT_INTERVALL_TAGE = 365;

// The result that counts as open measures.
inline constexpr const char* AUDIT_MASSNAHMEN_OFFEN = "Feststellungen – Maßnahmen offen";

// Kinds of audit and results, in order; the first of each is the default.
extern const std::vector<std::string> AUDIT_ARTEN;
extern const std::vector<std::string> AUDIT_ERGEBNISSE;

// The ten audit fields in form order (the order of the workbook sheet too).
// Same form as FIELDS; here `required` marks a mandatory field (red star,
// "Bitte „…“ angeben."), and no audit field has a hint.
extern const std::vector<Feld> AUDIT_FELDER;
// Their keys, in the same order.
extern const std::vector<std::string> AUDIT_KEYS;

// audits: all audits of the company, newest first: by the day datum denotes
// (any form of the date rule), then id descending; texts that are no date
// come last (the log page's table order). Every column of the row is included.
std::vector<Datensatz> audits(db::Verbindung& con, std::int64_t mid);

// One audit by id, or nothing.
std::optional<Datensatz> audit_laden(db::Verbindung& con, std::int64_t aid);

// audit_status over an already loaded list (newest first), as of today.
AuditStatus audit_status_aus(const std::vector<Datensatz>& liste, const Tag& heute);

// A catalogue form read: every field's trimmed value and the error texts.
struct FormularErgebnis {
  Datensatz werte;
  std::vector<std::string> fehler;
};

// The rule of the annex forms over a catalogue: values trimmed (missing:
// empty), a select value outside its options becomes the first option, an
// invalid non-empty date and an empty required field give a message, in
// field order. wert_von returns the submitted value of a key.
FormularErgebnis katalog_formular(const std::vector<Feld>& felder,
                                  const std::function<std::string(const std::string&)>& wert_von);

// audit_formular: katalog_formular over AUDIT_FELDER.
FormularErgebnis audit_formular(const std::function<std::string(const std::string&)>& wert_von);

// Inserts an audit of the company with the ten values, stamped now by the
// current user; does not commit. Returns its id.
std::int64_t audit_anlegen(db::Verbindung& con, std::int64_t mid, const Datensatz& werte);

// Replaces the ten values of an audit and stamps updated/updated_von; does
// not commit.
void audit_aendern(db::Verbindung& con, std::int64_t aid, const Datensatz& werte);

// Deletes an audit (nothing when the id does not exist); does not commit.
void audit_entfernen(db::Verbindung& con, std::int64_t aid);

// The history action of an activity marked as reviewed by an audit.
std::string audit_aktion(const std::string& datum);

// alle_als_geprueft: sets letzte_pruefung = datum (as stored) on every
// activity of the company that is not archived, each with a history entry;
// returns how many. Runs within the caller's transaction.
int alle_als_geprueft(db::Verbindung& con, std::int64_t mid, const std::string& datum);

}  // namespace taverdo
