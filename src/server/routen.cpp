// One table for every subsystem's routes.
#include "server/routen.h"

namespace taverdo {

// Hands one Router to each registration function in turn; where patterns overlap for the same
// method, the one registered earlier wins in finden.
Router alle_routen() {
  Router r;
  rahmen_routen(r);
  benutzer_routen(r);
  mandant_routen(r);
  editor_routen(r);
  historie_routen(r);
  starter_routen(r);
  tom_routen(r);
  audit_routen(r);
  avv_routen(r);
  dokumente_routen(r);
  import_routen(r);
  einrichtung_routen(r);
  serverbetrieb_routen(r);
  update_routen(r);
  sicherung_routen(r);
  return r;
}

}  // namespace taverdo
