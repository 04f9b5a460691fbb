// Template lookup over the generated table and the render helper.
#include "server/vorlagen.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace taverdo {

namespace vorlagen_daten {
extern const std::pair<const char*, std::string_view> eintraege[];
}

namespace {
const std::map<std::string, std::string_view>& tabelle() {
  static const std::map<std::string, std::string_view> t = [] {
    std::map<std::string, std::string_view> m;
    for (auto* e = vorlagen_daten::eintraege; e->first; ++e) m.emplace(e->first, e->second);
    return m;
  }();
  return t;
}

// Parsed templates are kept: parsing once per process, not per request.
const kainjow::mustache::mustache& geparst(const std::string& name) {
  static std::mutex m;
  static std::map<std::string, std::unique_ptr<kainjow::mustache::mustache>> cache;
  std::lock_guard lock(m);
  auto it = cache.find(name);
  if (it != cache.end()) return *it->second;
  auto t = std::make_unique<kainjow::mustache::mustache>(std::string(vorlage(name)));
  if (!t->is_valid()) throw std::runtime_error("Vorlage " + name + ": " + t->error_message());
  return *cache.emplace(name, std::move(t)).first->second;
}
}  // namespace

std::string_view vorlage(const std::string& name) {
  auto it = tabelle().find(name);
  if (it == tabelle().end()) throw std::out_of_range("Vorlage nicht vorhanden: " + name);
  return it->second;
}

bool vorlage_vorhanden(const std::string& name) { return tabelle().count(name) > 0; }

std::string rendern(const std::string& name, const Daten& daten) {
  const auto& t = geparst(name);
  // render() is const but keeps error state; a copy per call keeps threads apart.
  kainjow::mustache::mustache kopie = t;
  std::string out = kopie.render(daten);
  if (!kopie.is_valid()) throw std::runtime_error("Vorlage " + name + ": " + kopie.error_message());
  return out;
}

Daten textliste(const std::vector<std::string>& texte) {
  Daten liste{Daten::type::list};
  for (const auto& t : texte) {
    Daten e;
    e.set("text", t);
    liste.push_back(e);
  }
  return liste;
}

}  // namespace taverdo
