// POST /einrichtung/update: the update check and the installation, both
// answered through the setup page, or the restart page after installing.
#include "server/konstanten.h"
#include "server/rahmen.h"
#include "server/serverbetrieb.h"
#include "setup/einrichtung.h"
#include "setup/routen.h"
#include "update/update.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

void pruefen(Anfrage& a) {
  update_pruefen();
  // The message comes from one state, even if another check follows at once.
  auto stand = update_stand();
  if (!stand->fehler.empty()) {
    einrichtung_seite(a, {}, "Update-Prüfung fehlgeschlagen: " + stand->fehler);
    return;
  }
  if (neuere_version(*stand)) {
    einrichtung_seite(a, "Neue Version verfügbar.");
    return;
  }
  einrichtung_seite(a, std::string("Das Programm ist aktuell (Version ") + APP_VERSION + ").");
}

void installieren(Anfrage& a) {
  // What the page showed earlier is not trusted: a fresh check.
  auto info = update_pruefen();
  if (!info) {
    einrichtung_seite(a, {}, "Kein Update verfügbar.");
    return;
  }
  std::string meldung;
  try {
    meldung = update_installieren(*info);
  } catch (const std::exception& e) {
    // Also a database error of the backup: the page says what went wrong.
    einrichtung_seite(a, {}, std::string("Update nicht möglich: ") + e.what());
    return;
  }
  try {
    // The old program serves on until the new one answers.
    update_nachfolger_starten(info->version);
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, std::string("Update nicht möglich: ") + e.what());
    return;
  }
  NeustartWerte w;
  w.update = meldung;
  w.automatisch = true;
  w.neu = nachfolger_adresse(a);
  w.ziel_version = info->version;
  w.programm = programm_datei();
  neustart_antwort(a, w);
}

// POST /einrichtung/update: administrators only.
void einrichtung_update(Anfrage& a) {
  if (!ist_admin()) verweigert();
  if (a.form("aktion") == "installieren")
    installieren(a);
  else
    pruefen(a);
}

}  // namespace

void update_routen(Router& r) { r.post("/einrichtung/update", "einrichtung_update", einrichtung_update); }

}  // namespace taverdo
