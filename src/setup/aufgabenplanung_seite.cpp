// The autostart's action on the setup page: POST /einrichtung/autostart.
// The card's values come from setup/autostart_karte.cpp.
#include "common/text.h"
#include "platform/texte.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "setup/einrichtung.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

const char* KEINE_AUFGABENPLANUNG =
    "Dieses System hat keine Aufgabenplanung. Den Start beim Hochfahren übernimmt der Dienst, den die "
    "Karte „Autostart“ zeigt.";
const char* NUR_AM_SERVER =
    "Der Autostart kann aus Sicherheitsgründen nur direkt am Server eingestellt werden (Browser am Server "
    "öffnen).";

}  // namespace

void einrichtung_autostart(Anfrage& a) {
  if (!ist_admin()) verweigert();
  if (!ist_paketiert()) {
    einrichtung_seite(
        a, {},
        std::string("Der Autostart kann nur mit ") + plattform::PROGRAMMDATEI_NAME + " eingerichtet werden.");
    return;
  }
  if (!aufgabenplanung_vorhanden()) {
    einrichtung_seite(a, {}, KEINE_AUFGABENPLANUNG);
    return;
  }
  if (!ist_lokal(a)) {
    einrichtung_seite(a, {}, NUR_AM_SERVER, {}, "oeffnen", 403);
    return;
  }
  const std::string aktion = a.form("aktion");
  auto misserfolg = [&a](const std::string& fehler) {
    einrichtung_seite(a, {}, fehler, {}, "oeffnen", 200, {}, {}, true);
  };
  if (aktion == "einrichten") {
    std::string fehler = autostart_einrichten();
    if (!fehler.empty()) return misserfolg(fehler);
    einrichtung_seite(a,
                      "Autostart eingerichtet. Ab dem nächsten Server-Neustart startet das Programm von "
                      "selbst im Hintergrund.");
  } else if (aktion == "entfernen") {
    std::string fehler = autostart_entfernen();
    if (!fehler.empty()) return misserfolg(fehler);
    einrichtung_seite(
        a, "Autostart entfernt. Nach einem Server-Neustart muss das Programm von Hand gestartet werden.");
  } else if (aktion == "hintergrund") {
    AutostartStatus st = autostart_status();
    if (st.hintergrund) {
      einrichtung_seite(a, "Das Programm läuft bereits im Hintergrund über die Aufgabenplanung.");
    } else if (!st.vorhanden || !st.passt) {
      einrichtung_seite(a, {}, "Bitte zuerst den Autostart für diese exe einrichten.");
    } else if (!st.adminrechte) {
      misserfolg(AUTOSTART_ADMIN_HINWEIS);
    } else {
      hintergrund_umstellen();
      NeustartWerte w;
      w.titel = "Umstellung auf Hintergrundbetrieb";
      w.text =
          "Das Programm beendet sich jetzt und startet über die Aufgabenplanung ohne Fenster neu. Das "
          "Konsolenfenster schließt sich.";
      w.automatisch = true;
      // Where the successor will listen: port and network access of verzeichnis.ini.
      w.neu = nachfolger_adresse(a);
      w.programm = programm_datei();
      neustart_antwort(a, w);
    }
  } else {
    // A malformed request: the web server's plain answer, no page.
    a.res.status = 400;
  }
}

}  // namespace taverdo
