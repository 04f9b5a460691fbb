// The whole register of one company as the documents read it: master data,
// activities, the active-contract set and the three annexes. Loaded with a
// fixed number of queries, whatever the number of rows; the print view and
// the workbook are pure functions of it.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "annexes/avv.h"
#include "annexes/tom.h"
#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

struct RegisterDokument {
  Datensatz mandant;
  std::vector<Datensatz> eintraege;  // alle_eintraege order
  std::set<std::int64_t> aktive_avv;
  bool tom_erfasst = false;
  std::vector<TomAbschnitt> toms;        // tom_uebersicht; empty: nothing recorded
  std::vector<Datensatz> audits;         // newest first
  std::vector<AvvUebersicht> vertraege;  // contract overview order
};

// Loads everything the documents show for company m (already loaded).
RegisterDokument dokument_laden(db::Verbindung& con, Datensatz m);
// The same without the activities (eintraege stays empty), for a document
// that reads them row by row.
RegisterDokument dokument_ohne_eintraege(db::Verbindung& con, Datensatz m);

// Today's date as the documents print it (DD.MM.YYYY, local date).
std::string stand_heute();

}  // namespace taverdo
