// Routes of the users subsystem: sign-in, sign-out, own password.
#include "users/routen.h"

#include "server/rahmen.h"
#include "users/seiten.h"

namespace taverdo {

// An emptied session makes the frame delete the cookie.
void logout(Anfrage& a) {
  a.sitzung.werte.clear();
  a.sitzung.geaendert = true;
  umleiten(a, "/login");
}

void benutzer_routen(Router& r) {
  r.get("/login", "login", login);
  r.post("/login", "login", login);
  r.post("/logout", "logout", logout);
  r.get("/passwort", "passwort_aendern", passwort_aendern);
  r.post("/passwort", "passwort_aendern", passwort_aendern);
}

}  // namespace taverdo
