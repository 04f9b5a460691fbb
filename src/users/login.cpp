// The sign-in page: the return-target rule, the password check with its
// one-second brake, and the page that first-run setup renders too.
#include "common/text.h"
#include "server/rahmen.h"
#include "server/schema.h"
#include "users/benutzer.h"
#include "users/login.h"
#include "users/passwort.h"
#include "users/seiten.h"

namespace taverdo {

namespace {

const char* FALSCH = "Benutzername oder Passwort falsch.";

// Compared against when the name is unknown, so that an unknown name costs
// the same derivation as a wrong password.
const std::string& blindwert() {
  static const std::string h = passwort_hash("", "", PW_ITERATIONEN);
  return h;
}

// True for a C0 or C1 control character or DEL anywhere in the UTF-8 text.
bool hat_steuerzeichen(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::string weiter_pruefen(const std::string& ziel) {
  if (ziel.empty() || ziel[0] != '/') return "/";
  if (ziel.size() > 1 && (ziel[1] == '/' || ziel[1] == '\\')) return "/";
  if (hat_steuerzeichen(ziel)) return "/";
  return ziel;
}

void login_seite(Anfrage& a, const LoginSeite& s, int status) {
  Daten d;
  d.set("titel", "Anmelden");
  d.set("weiter", s.weiter);
  d.set("name", s.name);
  if (!s.fehler.empty()) d.set("fehler", s.fehler);
  else d.set("fehler", false);
  if (!s.meldung.empty()) d.set("meldung", s.meldung);
  else d.set("meldung", false);
  seite(a, "login.html", d, status);
}

void login(Anfrage& a) {
  if (datenbank_problem() || !benutzer_vorhanden()) {
    umleiten(a, "/einrichtung");
    return;
  }
  std::string weiter = a.query("weiter");
  if (weiter.empty()) weiter = a.form("weiter");
  LoginSeite s;
  s.weiter = weiter_pruefen(weiter);
  if (s.weiter.find(std::string(NICHT_GESPEICHERT) + "=1") != std::string::npos)
    s.fehler =
        "Ihre letzte Speicherung wurde nicht übernommen: Sie waren nicht mehr angemeldet. Nach der "
        "Anmeldung geht es zurück zum Formular.";
  if (a.req.method == "POST") {
    std::string name = trim(a.form("name"));
    std::string pw = a.form("passwort");
    Adresstor tor(a);
    // Its turn comes later: the request is read again then.
    if (tor.wartet()) return;
    auto z = a.db().eine("SELECT name, pw_hash FROM benutzer WHERE name = ?", {name});
    bool ok = passwort_ok(pw, z ? z->text("pw_hash") : blindwert()) && z;
    if (ok) {
      anmelden(z->text("name"));
      umleiten(a, s.weiter);
      return;
    }
    bremsen();
    s.fehler = FALSCH;
    login_seite(a, s, 403);
    return;
  }
  login_seite(a, s, 200);
}

}  // namespace taverdo
