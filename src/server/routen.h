// The route tables of all subsystems, registered once at start.
#pragma once
#include "server/router.h"

namespace taverdo {

void rahmen_routen(Router& r);      // server: /status, /favicon.ico
void benutzer_routen(Router& r);    // users: /login, /logout, /passwort
void mandant_routen(Router& r);     // register: /, /mandant/...
void editor_routen(Router& r);      // register: activity editor
void historie_routen(Router& r);    // register: change history
void starter_routen(Router& r);     // register: starter examples
void tom_routen(Router& r);         // annexes: /toms
void audit_routen(Router& r);       // annexes: /audits
void avv_routen(Router& r);         // annexes: /av-vertraege
void dokumente_routen(Router& r);   // documents: print view, CSV, XLSX
void import_routen(Router& r);      // import: /mandant/{mid}/import...
void einrichtung_routen(Router& r); // setup: /einrichtung...
void serverbetrieb_routen(Router& r); // server: /einrichtung/server, /einrichtung/programm, /verknuepfung.url
void update_routen(Router& r);       // update: /einrichtung/update
void sicherung_routen(Router& r);    // backups: /einrichtung/sicherung...

// All of them, in one table.
Router alle_routen();

}  // namespace taverdo
