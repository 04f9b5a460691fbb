// The user store: saving and listing users, and the signed-in state read
// freshly from the table on every call (no cache, so a deleted user or a
// changed admin flag counts from the next request on).
#include "users/benutzer.h"

#include "common/datum.h"
#include "platform/zeit.h"
#include "server/anfrage.h"
#include "server/schema.h"
#include "users/passwort.h"

namespace taverdo {

std::string benutzer_speichern(db::Verbindung& con, const std::string& name, const std::string& pw, bool admin) {
  // The NOCASE column makes the look-up and the update ignore ASCII case.
  if (auto z = con.eine("SELECT name FROM benutzer WHERE name = ?", {name})) {
    std::string gespeichert = z->text("name");
    con.ausfuehren("UPDATE benutzer SET pw_hash = ?, admin = MAX(admin, ?) WHERE name = ?",
                   {passwort_hash(pw), admin ? 1 : 0, gespeichert});
    return gespeichert;
  }
  con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, ?, ?)",
                 {name, passwort_hash(pw), admin ? 1 : 0, now_iso()});
  return name;
}

db::Zeilen benutzer_liste() {
  return get_db().abfragen("SELECT id, name, admin, created FROM benutzer ORDER BY lower(name)");
}

bool benutzer_vorhanden() {
  // An unusable file is never opened (opening would create a missing one).
  if (datenbank_problem()) return false;
  const char* SQL = "SELECT 1 FROM benutzer LIMIT 1";
  if (Anfrage* a = aktuelle_anfrage()) return a->db().eine(SQL).has_value();
  auto con = verbinden();
  return con.eine(SQL).has_value();
}

std::optional<BenutzerZeile> angemeldet_row() {
  Anfrage* a = aktuelle_anfrage();
  // A locked file gives the error page without a signed-in user.
  if (!a || !a->sitzung.aktiv || a->db_gesperrt || datenbank_problem()) return std::nullopt;
  auto it = a->sitzung.werte.find("benutzer");
  if (it == a->sitzung.werte.end() || it->second.empty()) return std::nullopt;
  auto z = a->db().eine("SELECT name, admin FROM benutzer WHERE name = ?", {it->second});
  if (!z) return std::nullopt;
  return BenutzerZeile{z->text("name"), z->zahl("admin") != 0};
}

std::optional<std::string> angemeldeter_benutzer() {
  auto z = angemeldet_row();
  if (!z) return std::nullopt;
  return z->name;
}

bool ist_admin() {
  auto z = angemeldet_row();
  return z && z->admin;
}

void anmelden(const std::string& name) {
  Anfrage* a = aktuelle_anfrage();
  if (!a) return;
  a->sitzung.werte.clear();
  a->sitzung.werte["benutzer"] = name;
  a->sitzung.geaendert = true;
}

}  // namespace taverdo
