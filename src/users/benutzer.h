// The user store and the signed-in state. The session holds only the user's
// name; the role is read from the table on every call.
#pragma once
#include <optional>
#include <string>

#include "server/db.h"

namespace taverdo {

struct BenutzerZeile {
  std::string name;
  bool admin = false;
};

// benutzer_speichern: creates the user or gives an existing one (name
// compared ignoring ASCII case) a fresh hash; the admin flag is never taken
// away. Works on con without committing; returns the name as stored. The
// caller has checked the name and password rules.
std::string benutzer_speichern(db::Verbindung& con, const std::string& name, const std::string& pw, bool admin);
// benutzer_liste: all users (id, name, admin, created) by lower(name), on
// the request's connection.
db::Zeilen benutzer_liste();
// benutzer_vorhanden: at least one user exists in the active database
// (false while the database is unusable).
bool benutzer_vorhanden();

// angemeldet_row: the signed-in user's row, or nothing (also outside a
// request and while the active database is unusable).
std::optional<BenutzerZeile> angemeldet_row();
// angemeldeter_benutzer: the signed-in user's stored name, or nothing.
std::optional<std::string> angemeldeter_benutzer();
// ist_admin: a user is signed in and is an administrator.
bool ist_admin();
// anmelden: empties the session and puts the name into its entry "benutzer".
void anmelden(const std::string& name);

}  // namespace taverdo
