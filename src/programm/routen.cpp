// One table for every subsystem's routes, and the answers to the guard's
// questions: the users know the session and who is signed in, the setup
// whether the first-run setup is due, the update its notice.
#include "programm/routen.h"

#include "annexes/routen.h"
#include "documents/routen.h"
#include "import/routen.h"
#include "register/routen.h"
#include "server/rahmen.h"
#include "setup/ersteinrichtung.h"
#include "setup/routen.h"
#include "update/update.h"
#include "users/benutzer.h"
#include "users/routen.h"
#include "users/sitzung.h"

namespace taverdo {

namespace {

std::optional<Angemeldet> angemeldet() {
  auto row = angemeldet_row();
  if (!row) return std::nullopt;
  return Angemeldet{row->name, row->admin};
}

}  // namespace

Schutzfragen schutzfragen() {
  Schutzfragen f;
  f.sitzung_laden = sitzung_laden;
  f.sitzung_schreiben = sitzung_schreiben;
  f.ersteinrichtung_noetig = ersteinrichtung_noetig;
  f.angemeldet = angemeldet;
  f.update_hinweis = update_hinweis;
  return f;
}

Router alle_routen() {
  Router r;
  r.fragen = schutzfragen();
  rahmen_routen(r);
  benutzer_routen(r);
  register_routen(r);
  anhang_routen(r);
  dokumente_routen(r);
  import_routen(r);
  einrichtung_routen(r);
  serverbetrieb_routen(r);
  update_routen(r);
  sicherung_routen(r);
  return r;
}

}  // namespace taverdo
