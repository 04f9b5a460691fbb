// The sign-in page, also rendered by first-run setup with a pre-filled name
// and a success message.
#pragma once
#include <string>

#include "server/anfrage.h"

namespace taverdo {

struct LoginSeite {
  std::string weiter = "/";  // the checked return target
  std::string name;          // pre-filled user name (only after first-run setup)
  std::string fehler;        // error box, empty: none
  std::string meldung;       // success box, empty: none
};

// login_seite: renders login.html in the layout with the status.
void login_seite(Anfrage& a, const LoginSeite& s, int status = 200);

// weiter_pruefen: the return target if it is a path on this server (begins
// with "/", second character neither "/" nor "\", no control character),
// else "/".
std::string weiter_pruefen(const std::string& ziel);

}  // namespace taverdo
