// The page handlers of the users subsystem, registered by benutzer_routen.
#pragma once
#include "server/anfrage.h"

namespace taverdo {

// GET and POST /login (open): sign-in page and password check.
void login(Anfrage& a);
// POST /logout: empties the session.
void logout(Anfrage& a);
// GET and POST /passwort: the signed-in user's own password.
void passwort_aendern(Anfrage& a);

}  // namespace taverdo
