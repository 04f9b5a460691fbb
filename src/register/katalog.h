// The field catalogue of a processing activity and the register's small
// vocabularies. The catalogue is the one source for the table columns, the
// entry form, the checks, the history, the print view and the exports.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace taverdo {

enum class FeldArt { text, area, select, date };

struct Feld {
  std::string key;
  std::string label;
  FeldArt kind = FeldArt::text;
  bool required = false;     // only bezeichnung: the browser's required attribute
  bool zusatz = false;       // one of the optional "Zusatzangaben"
  bool nur_auftragsverarbeiter = false;  // auftraggeber: shown for processors or when filled
  std::vector<std::string> options;      // select only; the first is the fallback
  std::string hint;
  std::string beispiel;
  std::vector<std::string> vorschlaege;
};

// The 27 fields in catalogue order.
extern const std::vector<Feld> FIELDS;
// Their keys in catalogue order.
extern const std::vector<std::string> FIELD_KEYS;
// key -> label.
extern const std::map<std::string, std::string> LABEL;

extern const std::vector<std::string> JA_NEIN;
extern const std::vector<std::string> ROLLEN;
extern const int PRUEF_INTERVALL_TAGE;
extern const std::vector<std::string> PFLICHT_V;
extern const std::vector<std::string> PFLICHT_AV;

// The position of a key in FIELDS, the index of catalogue fields in
// records; throws std::out_of_range for a key that is not in the catalogue.
size_t feld_nr(const std::string& key);

// The catalogue entry of a key, or nullptr.
const Feld* feld(const std::string& key);

// The keys the entry form marks as mandatory for a company of this role:
// bezeichnung plus PFLICHT_AV for "Auftragsverarbeiter", else plus PFLICHT_V.
std::set<std::string> pflicht_felder(const std::string& rolle);

}  // namespace taverdo
