// The route table of the whole program: every subsystem's routes and the
// guard's questions to the subsystems, registered once at start.
#pragma once
#include "server/router.h"

namespace taverdo {

// The server settings, restart and stop, and the shortcut file:
// /einrichtung/server, /einrichtung/programm, /verknuepfung.url.
void serverbetrieb_routen(Router& r);

// The answers to the guard's questions: the users know the session and who
// is signed in, the setup whether the first-run setup is due, the update
// its notice.
Schutzfragen schutzfragen();

// All of them, in one table, with the guard's questions answered by the
// users, the setup and the update.
Router alle_routen();

}  // namespace taverdo
