// Database selection: switching the running program to another database
// file, and the native file dialog that picks one at the server.
#pragma once
#include "server/anfrage.h"

namespace taverdo {

// POST /einrichtung/dialog (open; only at the server, while first-run setup
// is due or for an administrator): shows the file dialog and returns to
// /einrichtung with the chosen path and art.
void einrichtung_dialog(Anfrage& a);

// POST /einrichtung/datenbank (administrators; from any computer): opens an
// existing database or creates a new one with the administrators carried
// over, makes it active and remembers it; everybody is signed out.
void einrichtung_datenbank(Anfrage& a);

}  // namespace taverdo
