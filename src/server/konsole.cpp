// Console paths: error stop, Enter wait and the copyright line.
#include "server/konsole.h"

#include <cstdio>
#include <iostream>

#include "common/datum.h"
#include "platform/plattform.h"
#include "platform/zeit.h"
#include "server/konstanten.h"
#include "server/pfade.h"

namespace taverdo {

void fehler_beenden(const std::string& text) {
  std::cerr << "\nFEHLER: " << text << std::endl;
  // A console window opened just for this program closes with the process, so the wait keeps the
  // message readable.
  if (ist_paketiert()) {
    std::cout << std::endl;
    plattform::zeile_lesen("Zum Schließen Enter drücken ...", false);
  }
  // This call must not return, because the function is declared [[noreturn]].
  plattform::sofort_beenden(1);
}

void konsole_vorbereiten() {
  plattform::konsole_vorbereiten(std::string(PROGRAMMNAME) + " – Fenster offen lassen");
}

// The year is read on each call, so pages follow a year change without a restart.
std::string copyright_text() { return "© " + std::to_string(aktuelles_jahr()) + " " + HERSTELLER; }

}  // namespace taverdo
