// The own-password page: every signed-in user changes the own password;
// this browser stays signed in, other browsers of the user are signed out.
#include "server/rahmen.h"
#include "users/benutzer.h"
#include "users/passwort.h"
#include "users/seiten.h"

namespace taverdo {

namespace {

void passwort_seite(Anfrage& a, const std::string& fehler, const std::string& meldung, int status = 200) {
  Daten d;
  d.set("titel", "Passwort ändern");
  if (!fehler.empty()) d.set("fehler", fehler);
  else d.set("fehler", false);
  if (!meldung.empty()) d.set("meldung", meldung);
  else d.set("meldung", false);
  seite(a, "passwort.html", d, status);
}

}  // namespace

void passwort_aendern(Anfrage& a) {
  if (a.req.method != "POST") return passwort_seite(a, "", "");
  auto ich = angemeldet_row();
  if (!ich) verweigert();
  auto z = a.db().eine("SELECT pw_hash FROM benutzer WHERE name = ?", {ich->name});
  {
    Adresstor tor(a);
    // Its turn comes later: the request is read again then.
    if (tor.wartet()) return;
    if (!z || !passwort_ok(a.form("alt"), z->text("pw_hash"))) {
      bremsen();
      return passwort_seite(a, "Das bisherige Passwort ist falsch.", "");
    }
  }
  std::string neu = a.form("neu");
  if (auto f = passwort_fehler(neu, a.form("neu2"))) return passwort_seite(a, *f, "");
  try {
    a.db().ausfuehren("UPDATE benutzer SET pw_hash = ? WHERE name = ?", {passwort_hash(neu), ich->name});
    a.db().commit();
  } catch (const db::Fehler& e) {
    return passwort_seite(a, speicherfehler(a, e), "", SPEICHERFEHLER_STATUS);
  }
  // The session is bound to the password: this browser gets a cookie for the
  // new one, every other browser of the user is signed out.
  a.sitzung.geaendert = true;
  passwort_seite(a, "", "Passwort geändert.");
}

}  // namespace taverdo
