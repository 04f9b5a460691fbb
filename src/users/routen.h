// The route table of the user subsystem.
#pragma once
#include "server/router.h"

namespace taverdo {

void benutzer_routen(Router& r);    // /login, /logout, /passwort

}  // namespace taverdo
