// Processor-contract register ("AV-Verträge", Art. 28 DSGVO): its field
// catalogue, reading the contracts with their linked activities, the form
// rules and the writers. The page lives in avv_routen.cpp; the company page,
// the print view and the workbook read the register through this header.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/datum.h"
#include "register/anhaenge.h"
#include "register/datensatz.h"
#include "register/katalog.h"
#include "server/db.h"

namespace taverdo {

// The contract states; only the first ("Aktiv") counts as active, and it is
// the fallback for any other submitted value.
extern const std::vector<std::string> AVV_STATUS;

// The eight fields of a contract in form, table and workbook order. Same
// form as FIELDS; here `required` marks the mandatory field (dienstleister),
// which the form stars and avv_formular demands.
extern const std::vector<Feld> AVV_FELDER;
// Their keys in that order (the text columns of table avv).
extern const std::vector<std::string> AVV_KEYS;

// An activity as a contract shows it.
struct AvvVerarbeitung {
  std::int64_t id = 0;
  std::string nr;
  std::string bezeichnung;
  bool operator==(const AvvVerarbeitung&) const = default;
};

// One contract of the overview with the activities it covers.
struct AvvUebersicht {
  Datensatz vertrag;                            // the whole avv row, every column as text
  std::vector<AvvVerarbeitung> verarbeitungen;  // by nr as text, then id
};


// avv_liste: all contracts of the company, by status as text ("Aktiv" before
// "Gekündigt"), then provider ignoring ASCII case, then id.
std::vector<Datensatz> avv_liste(db::Verbindung& con, std::int64_t mid);

// avv_verknuepft: the activities linked to one contract, by nr as text, then id.
std::vector<AvvVerarbeitung> avv_verknuepft(db::Verbindung& con, std::int64_t avv_id);

// avv_uebersicht: every contract of avv_liste, in that order, with its linked
// activities (avv_verknuepft's order). Two queries whatever the number of
// contracts; for the register page, the print view and the workbook.
std::vector<AvvUebersicht> avv_uebersicht(db::Verbindung& con, std::int64_t mid);

// avv_faellig: the contract is "Aktiv" and its naechste_pruefung is a valid
// date strictly before today (local date).
bool avv_faellig(const Datensatz& a);
// The same against a given today.
bool avv_faellig(const Datensatz& a, const Tag& heute);

// The outcome of reading a posted contract form.
struct AvvFormular {
  Datensatz werte;                    // every AVV_KEYS value, trimmed, status corrected
  std::vector<std::int64_t> auswahl;  // ticked activity ids of the company, ascending, unique
  std::vector<std::string> fehler;    // messages in field order; empty: may be saved
};

// avv_formular: the form rules over the submitted values (missing keys count
// as empty) and the values of the repeated field `verarbeitung`; only ids in
// `verarbeitungen` (the company's activities) are kept, others are dropped
// without a message.
AvvFormular avv_formular(const Datensatz& eingabe, const std::vector<std::string>& auswahl,
                         const std::set<std::int64_t>& verarbeitungen);

// avv_verknuepfen: replaces all links of the contract by the given ids,
// within the caller's transaction (no commit).
void avv_verknuepfen(db::Verbindung& con, std::int64_t avv_id, const std::vector<std::int64_t>& ids);

// avv_anlegen: inserts the contract of company mid with its links, stamped
// with now and the author name, and commits both together. Returns the id.
std::int64_t avv_anlegen(db::Verbindung& con, std::int64_t mid, const Datensatz& werte,
                         const std::vector<std::int64_t>& auswahl, const std::string& autor);

// avv_aendern: updates the eight fields, the change stamp and the links of a
// contract and commits them together.
void avv_aendern(db::Verbindung& con, std::int64_t avv_id, const Datensatz& werte,
                 const std::vector<std::int64_t>& auswahl, const std::string& autor);

// avv_entfernen: deletes the contract's links and the contract and commits;
// an id without a contract changes nothing.
void avv_entfernen(db::Verbindung& con, std::int64_t avv_id);

}  // namespace taverdo
