// User administration on the setup page: the reset form and saving or
// deleting users (administrators only).
#pragma once
#include "server/anfrage.h"

namespace taverdo {

// The web pages' message for a name that breaks NAME_MUSTER.
inline constexpr const char* NAME_MELDUNG =
    "Benutzername: 2–50 Zeichen (Buchstaben, Ziffern, Punkt, @, Bindestrich).";

// GET /einrichtung/benutzer/{name}/passwort: the setup page with the reset
// form for that user.
void einrichtung_passwort(Anfrage& a);

// POST /einrichtung/benutzer: create a user, reset a password or delete a
// user (aktion = "loeschen").
void einrichtung_benutzer(Anfrage& a);

}  // namespace taverdo
