// The autostart on the setup page: the values of the card "Autostart" and
// the action POST /einrichtung/autostart.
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

// What the row "Aufgabe" shows: the first of these that applies.
enum class Zustand { unbekannt, fehlt, andere_datei, deaktiviert, veraltet, eingerichtet };

Zustand zustand(const AutostartStatus& st) {
  if (!st.unbekannt.empty()) return Zustand::unbekannt;
  if (!st.vorhanden) return Zustand::fehlt;
  if (!st.passt) return Zustand::andere_datei;
  if (!st.aktiv || !st.beim_start) return Zustand::deaktiviert;
  if (!st.system || !st.veraltet.empty()) return Zustand::veraltet;
  return Zustand::eingerichtet;
}

Daten text_oder_nichts(const std::string& s) { return s.empty() ? Daten(false) : Daten(s); }

}  // namespace

Daten autostart_daten(const AutostartStatus& st, bool autostart_fehler) {
  const Zustand z = zustand(st);
  std::vector<std::string> gruende;
  if (!st.system) gruende.push_back("nicht als SYSTEM");
  gruende.insert(gruende.end(), st.veraltet.begin(), st.veraltet.end());

  Daten d;
  d.set("unbekannt", z == Zustand::unbekannt ? text_oder_nichts(st.unbekannt) : Daten(false));
  d.set("fehlt", z == Zustand::fehlt);
  d.set("andere_datei", z == Zustand::andere_datei);
  d.set("aufgabe_programm", st.programm);
  d.set("deaktiviert", z == Zustand::deaktiviert);
  d.set("veraltet", z == Zustand::veraltet ? Daten(verbinden_text(gruende, "; ")) : Daten(false));
  d.set("eingerichtet", z == Zustand::eingerichtet);
  d.set("startet",
        st.vorhanden && !st.programm.empty() ? Daten(st.programm + " " + st.argumente) : Daten(false));
  d.set("hintergrund", st.hintergrund);
  d.set("ohne_adminrechte", !st.adminrechte);
  d.set("rechte_box", !st.adminrechte || autostart_fehler);
  d.set("knopf_einrichten", z == Zustand::unbekannt || z == Zustand::fehlt);
  d.set("knopf_umstellen", z == Zustand::andere_datei);
  d.set("knopf_neu", z == Zustand::deaktiviert || z == Zustand::veraltet);
  d.set("knopf_hintergrund", st.vorhanden && st.passt && !st.hintergrund);
  d.set("knopf_entfernen", st.vorhanden);
  return d;
}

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
