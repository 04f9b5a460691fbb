// The user store and the signed-in state.
#pragma once
#include <optional>
#include <string>

namespace taverdo {

struct BenutzerZeile {
  std::string name;
  bool admin = false;
};

// angemeldet_row: the signed-in user's row, or nothing (also outside a
// request and while the active database is unusable).
std::optional<BenutzerZeile> angemeldet_row();
// angemeldeter_benutzer: the signed-in user's stored name, or nothing.
std::optional<std::string> angemeldeter_benutzer();
// ist_admin: a user is signed in and is an administrator.
bool ist_admin();
// benutzer_vorhanden: at least one user exists in the active database.
bool benutzer_vorhanden();

}  // namespace taverdo
