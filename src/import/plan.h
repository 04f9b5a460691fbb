// The import plan: what each data row of a sheet becomes. Computed for the
// preview and again, from the register as it then stands, for the
// confirmed import, which writes exactly what the plan says.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "import/spalten.h"
#include "import/tabelle.h"
#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

enum class ImportArt { neu, aktualisiert, unveraendert, uebersprungen };

// How a row was recognised as an existing activity: by its number, or, when
// it has none, by its designation, which is then unique in the file and
// among the company's activities.
enum class Erkannt { nicht, nr, bezeichnung };

// A field that an update changes: the stored value and the new one.
struct Aenderung {
  std::string key;
  std::string alt, neu;
};

struct ImportZeile {
  size_t zeile = 0;                  // row number in the file
  Datensatz daten;                   // every catalogue key with the value to store
  std::optional<std::int64_t> vid;   // the activity it updates
  std::string stand;                 // that activity's `updated` when planned
  Erkannt erkannt = Erkannt::nicht;
  std::string alt_nr, alt_bezeichnung;  // of that activity as stored
  ImportArt art = ImportArt::neu;
  std::vector<Aenderung> aenderungen;  // of an update, in catalogue order
  // Fields whose cell holds the beginning of the stored text, cut at the
  // most a spreadsheet cell holds: the stored text stays.
  std::vector<std::string> gekuerzt;
  std::vector<std::string> meldungen;  // why it is skipped (the editor's messages)
  std::vector<std::string> luecken;    // gaps the checks will report afterwards
};

struct ImportPlan {
  std::vector<ImportZeile> zeilen;
  size_t neu = 0, aktualisiert = 0, unveraendert = 0, uebersprungen = 0;
  // Catalogue fields that no column of the file fills: an update keeps
  // their stored values.
  std::vector<std::string> fehlende_felder;
  // Digest of what would be written and of the state of the activities it
  // updates; the confirmation compares it with the preview's, so nothing
  // else is written than what was shown, and no change made in between is
  // overwritten unseen.
  std::string fingerabdruck;
};

// The plan for the data rows below the header row k of t, for company m with
// its activities (in nr order) and the set of activities with an active
// processor contract. csv: values come from a CSV file (the export's
// apostrophes are removed again). Values are compared as the editor stores
// them (line ends as LF on both sides); a field that differs only so keeps
// its stored text. Throws ImportFehler beyond the row bound.
ImportPlan import_planen(const Tabelle& t, const Kopf& k, bool csv, const Datensatz& m,
                         const std::vector<Datensatz>& vorhandene, const std::set<std::int64_t>& aktive_avv);

// The same, freeing the cells of t's data rows as it goes (the rows and
// their numbers stay): for a caller that needs only the plan afterwards.
ImportPlan import_planen_leerend(Tabelle& t, const Kopf& k, bool csv, const Datensatz& m,
                                 const std::vector<Datensatz>& vorhandene,
                                 const std::set<std::int64_t>& aktive_avv);

// Writes every new and changed activity of the plan with its history entry,
// through the editor's saving routine, without committing.
void import_schreiben(db::Verbindung& db, std::int64_t mid, const ImportPlan& p);

// The values of a German date "T.M.JJJJ" (also with two-digit day and
// month) as YYYY-MM-DD; a text that starts with a date of the date rule's
// extended form followed by a time keeps only the date; otherwise nothing.
std::optional<std::string> import_datum(const std::string& text);

}  // namespace taverdo
