// Loading the register for the documents.
#include "documents/dokument.h"

#include "annexes/audit.h"
#include "annexes/avv.h"
#include "annexes/tom.h"
#include "common/datum.h"
#include "documents/eintraege.h"
#include "platform/zeit.h"
#include "register/mandant.h"

namespace taverdo {

RegisterDokument dokument_laden(db::Verbindung& con, Datensatz m) {
  const std::int64_t mid = datensatz_id(m);
  RegisterDokument d = dokument_ohne_eintraege(con, std::move(m));
  d.eintraege = alle_eintraege(con, mid);
  return d;
}

RegisterDokument dokument_ohne_eintraege(db::Verbindung& con, Datensatz m) {
  RegisterDokument d;
  const std::int64_t mid = datensatz_id(m);
  d.mandant = std::move(m);
  d.aktive_avv = aktive_avv(con, mid);
  // The TOM record is read once for both the check and the annex.
  const TomDaten tom = tom_laden(con, mid);
  d.tom_erfasst = tom_erfasst(tom);
  d.toms = tom_uebersicht(tom);
  d.audits = audits(con, mid);
  d.vertraege = avv_uebersicht(con, mid);
  return d;
}

std::string stand_heute() { return deutsch(iso_tag(heute())); }

}  // namespace taverdo
