// The setup page: first-run form on a fresh installation, the cards of the
// running system otherwise.
#pragma once
#include <string>

#include "server/anfrage.h"

namespace taverdo {

// Renders the setup page. meldung/fehler are shown above the cards; pfad, art
// and name refill the first-run form after an error (never a password);
// pw_fuer names the user whose password form is open; autostart_fehler marks
// the autostart card's error.
void einrichtung_seite(Anfrage& a, const std::string& meldung = {}, const std::string& fehler = {},
                       const std::string& pfad = {}, const std::string& art = "oeffnen", int code = 200,
                       const std::string& name = {}, const std::string& pw_fuer = {},
                       bool autostart_fehler = false);

// GET /einrichtung: the first-run form while setup is due, else the
// administration page for administrators.
void einrichtung(Anfrage& a);

}  // namespace taverdo
