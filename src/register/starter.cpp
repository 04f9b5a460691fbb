// The missing starter examples of a company, found with one query.
#include "register/starter.h"

#include <string>
#include <unordered_set>

#include "register/starter_daten.h"

namespace taverdo {

const std::string& beispiel_bezeichnung(size_t i) {
  static const std::string leer;
  for (const auto& [key, text] : STARTER.at(i))
    if (key == "bezeichnung") return text;
  return leer;
}

namespace {

// The names are compared here, byte for byte, so neither a collation of the
// column nor SQLite's case folding can make a renamed example count.
std::vector<size_t> fehlend_ausser(const std::unordered_set<std::string>& vorhanden) {
  std::vector<size_t> fehlend;
  for (size_t i = 0; i < STARTER.size(); ++i)
    if (!vorhanden.count(beispiel_bezeichnung(i))) fehlend.push_back(i);
  return fehlend;
}

}  // namespace

std::vector<size_t> fehlende_beispiele(db::Verbindung& db, std::int64_t mid) {
  std::unordered_set<std::string> vorhanden;
  for (const auto& z : db.abfragen("SELECT DISTINCT bezeichnung FROM verarbeitung WHERE mandant_id = ?",
                                   {static_cast<long long>(mid)}))
    vorhanden.insert(z.text(size_t{0}));
  return fehlend_ausser(vorhanden);
}

std::vector<size_t> fehlende_beispiele(const std::vector<Datensatz>& eintraege) {
  std::unordered_set<std::string> vorhanden;
  for (const auto& e : eintraege) vorhanden.insert(wert(e, "bezeichnung"));
  return fehlend_ausser(vorhanden);
}

}  // namespace taverdo
