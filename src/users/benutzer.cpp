// Signed-in state (first version: read from the session entry "benutzer").
#include "users/benutzer.h"

#include "server/anfrage.h"
#include "server/schema.h"

namespace taverdo {

std::optional<BenutzerZeile> angemeldet_row() {
  Anfrage* a = aktuelle_anfrage();
  if (!a || datenbank_problem() || !a->sitzung.aktiv) return std::nullopt;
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

bool benutzer_vorhanden() {
  if (Anfrage* a = aktuelle_anfrage()) return a->db().eine("SELECT 1 FROM benutzer LIMIT 1").has_value();
  auto con = verbinden();
  return con.eine("SELECT 1 FROM benutzer LIMIT 1").has_value();
}

}  // namespace taverdo
