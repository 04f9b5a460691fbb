// TOM annex: the recorded state of the company's measures and the warning
// for activities that refer to measures nobody has recorded.
#include "annexes/tom.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.h"

namespace taverdo {

bool tom_erfasst(db::Verbindung& con, std::int64_t mid) {
  auto z = con.eine("SELECT daten FROM tom WHERE mandant_id = ?", {mid});
  if (!z) return false;
  auto doc = nlohmann::json::parse(z->text("daten"), nullptr, false);
  if (!doc.is_object()) throw std::runtime_error("TOM-Dokument ist kein JSON-Objekt");
  // A missing member counts as empty; texts no longer in the catalogue
  // still count as recorded.
  if (auto it = doc.find("auswahl"); it != doc.end() && it->is_array() && !it->empty()) return true;
  if (auto it = doc.find("ergaenzung"); it != doc.end() && it->is_object()) {
    for (const auto& el : it->items())
      if (el.value().is_string() && !trim(el.value().get<std::string>()).empty()) return true;
  }
  return false;
}

std::optional<std::string> tom_verweis_ohne_toms(const Datensatz&, const std::vector<Datensatz>& rows,
                                                 bool erfasst) {
  if (erfasst) return std::nullopt;
  for (const auto& e : rows) {
    if (enthaelt(wert(e, "toms"), "allgemeine TOMs"))
      return std::string("Einträge verweisen auf die allgemeinen TOMs, diese sind aber noch nicht erfasst "
                         "(Menü „TOMs“).");
  }
  return std::nullopt;
}

}  // namespace taverdo
