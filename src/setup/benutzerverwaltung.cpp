// User administration: administrators create users, reset passwords, grant
// the administrator role and delete users. Names compare as the column does
// (ASCII letter case ignored); the role is never taken away by saving.
#include "setup/benutzerverwaltung.h"

#include "common/text.h"
#include "server/rahmen.h"
#include "setup/einrichtung.h"
#include "users/benutzer.h"
#include "users/passwort.h"

namespace taverdo {

namespace {

const char* EIGENER = "Den eigenen Benutzer kann man nicht löschen.";
const char* LETZTER = "Der letzte Administrator kann nicht gelöscht werden.";

std::string in_anfuehrung(const std::string& s) { return "„" + s + "“"; }

void loeschen(Anfrage& a, const std::string& name, const std::string& ich) {
  if (lower_ascii(name) == lower_ascii(ich)) {
    einrichtung_seite(a, {}, EIGENER);
    return;
  }
  // Check and delete under one write lock: two administrators deleting
  // each other at the same moment must not leave none. The second one finds
  // itself deleted and is refused.
  auto& con = a.db();
  con.rollback();
  con.transaktion_beginnen();
  auto selbst = con.eine("SELECT admin FROM benutzer WHERE name = ?", {ich});
  if (!selbst || selbst->zahl("admin") == 0) {
    con.rollback();
    verweigert();
  }
  auto andere = con.eine("SELECT COUNT(*) AS n FROM benutzer WHERE admin = 1 AND name <> ?", {name});
  if (!andere || andere->zahl("n") == 0) {
    con.rollback();
    einrichtung_seite(a, {}, LETZTER);
    return;
  }
  con.ausfuehren("DELETE FROM benutzer WHERE name = ?", {name});
  con.commit();
  // The same answer whether or not the name existed.
  einrichtung_seite(a, "Benutzer " + in_anfuehrung(name) + " gelöscht.");
}

void speichern(Anfrage& a, const std::string& name, const std::string& ich) {
  if (!name_gueltig(name)) {
    einrichtung_seite(a, {}, NAME_MELDUNG);
    return;
  }
  const std::string pw = a.form("passwort");
  if (auto f = passwort_fehler(pw, a.form("passwort2"))) {
    einrichtung_seite(a, {}, *f);
    return;
  }
  auto& con = a.db();
  const bool vorhanden = con.eine("SELECT 1 FROM benutzer WHERE name = ?", {name}).has_value();
  std::string gespeichert;
  try {
    gespeichert = benutzer_speichern(con, name, pw, !a.form("admin").empty());
    con.commit();
  } catch (const db::Fehler& e) {
    // The same form again: the reset form of that user, or the new-user form
    // with name and role (passwords are never sent back to the browser).
    const std::string fehler = speicherfehler(a, e);
    if (vorhanden)
      einrichtung_seite(a, {}, fehler, {}, "oeffnen", SPEICHERFEHLER_STATUS, {}, name);
    else
      einrichtung_seite(a, {}, fehler, {}, "oeffnen", SPEICHERFEHLER_STATUS, name);
    return;
  }
  // A new password of the own user: this browser stays signed in, the
  // user's other browsers are signed out with the old password.
  if (lower_ascii(gespeichert) == lower_ascii(ich)) a.sitzung.geaendert = true;
  if (vorhanden)
    einrichtung_seite(a, "Passwort von " + in_anfuehrung(gespeichert) + " neu gesetzt.");
  else
    einrichtung_seite(a, "Benutzer " + in_anfuehrung(gespeichert) + " angelegt.");
}

}  // namespace

void einrichtung_passwort(Anfrage& a) {
  auto row = angemeldet_row();
  if (!row) {
    umleiten(a, "/login?weiter=/einrichtung");
    return;
  }
  if (!row->admin) verweigert();
  // The address may carry any bytes; the page shows the name.
  const std::string name = utf8_bereinigen(a.pfad_params["name"]);
  auto z = a.db().eine("SELECT name FROM benutzer WHERE name = ?", {name});
  if (!z) {
    einrichtung_seite(a, {}, "Benutzer " + in_anfuehrung(name) + " gibt es nicht.");
    return;
  }
  einrichtung_seite(a, {}, {}, {}, "oeffnen", 200, {}, z->text("name"));
}

void einrichtung_benutzer(Anfrage& a) {
  auto row = angemeldet_row();
  if (!row || !row->admin) verweigert();
  const std::string name = trim(a.form("name"));
  if (a.form("aktion") == "loeschen")
    loeschen(a, name, row->name);
  else
    speichern(a, name, row->name);
}

}  // namespace taverdo
