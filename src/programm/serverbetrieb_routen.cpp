// Routes of the server settings, restart and stop, and the shortcut file.
#include <iostream>

#include "common/fehlertext.h"
#include "programm/routen.h"
#include "server/konstanten.h"
#include "server/rahmen.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "setup/einrichtung.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

// POST /einrichtung/server: administrators, from any computer.
void einrichtung_server(Anfrage& a) {
  if (!ist_admin()) verweigert();
  ServerFormular f = server_formular(a);
  if (f.fehler) {
    einrichtung_seite(a, {}, *f.fehler);
    return;
  }
  bool neustart = false;
  try {
    neustart = server_speichern(f.port, f.netzwerk);
  } catch (const std::exception& e) {
    // The running server is untouched; the page shows the system's reason.
    std::cerr << "Servereinstellungen: " << e.what() << std::endl;
    einrichtung_seite(
        a, {}, "Die Einstellung konnte nicht gespeichert werden (" + systemtext_fuer_seite(e.what()) + ").");
    return;
  }
  if (neustart) {
    neustart_seite(a, f.port, f.netzwerk);
    return;
  }
  einrichtung_seite(a, "Server-Einstellungen gespeichert. Sie gelten ab dem nächsten Start.");
}

// POST /einrichtung/programm: administrators, and only at the server itself.
void einrichtung_programm(Anfrage& a) {
  if (!ist_admin()) verweigert();
  if (!ist_lokal(a)) {
    einrichtung_seite(
        a, {},
        "Das Programm kann nur direkt am Server neu gestartet oder beendet werden (Browser am Server "
        "öffnen).",
        {}, "oeffnen", 403);
    return;
  }
  std::string aktion = a.form("aktion");
  NeustartWerte w;
  w.programm = programm_datei();
  if (aktion == "neustart") {
    // A program of the task comes back through the task, without a window.
    if (neustart_ueber_aufgabe())
      hintergrund_umstellen();
    else
      neustart_ausloesen();
    w.titel = "Programm wird neu gestartet";
    w.automatisch = true;
    // Where the successor will listen: port and network access of verzeichnis.ini.
    w.neu = nachfolger_adresse(a);
  } else if (aktion == "beenden") {
    programm_beenden();
    w.titel = "Programm beendet";
    w.text =
        "Das Programm wurde beendet. Es läuft erst wieder nach einem Server-Neustart (wenn der Autostart "
        "eingerichtet ist) oder nach einem Doppelklick auf " +
        w.programm + ".";
    w.beendet = true;
  } else {
    // A malformed request: the web server's plain answer, no page.
    a.res.status = 400;
    return;
  }
  neustart_antwort(a, w);
}

// GET /verknuepfung.url: the desktop shortcut, for every signed-in user.
void verknuepfung_url(Anfrage& a) {
  a.res.set_header("Content-Disposition", std::string("attachment; filename=\"") + PROGRAMMNAME + ".url\"");
  a.res.set_content(verknuepfung_text(netzwerk_adresse(a)), "application/octet-stream");
}

}  // namespace

void serverbetrieb_routen(Router& r) {
  r.post("/einrichtung/server", "einrichtung_server", einrichtung_server);
  r.post("/einrichtung/programm", "einrichtung_programm", einrichtung_programm);
  r.get("/verknuepfung.url", "verknuepfung_url", verknuepfung_url);
}

}  // namespace taverdo
