// Template lookup over the generated table and the render helper.
#include "server/vorlagen.h"

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>

namespace taverdo {

namespace vorlagen_daten {
// The end is marked by an entry whose first is null; tabelle() relies on it, as the size is not
// known here.
extern const std::pair<const char*, std::string_view> eintraege[];
}

namespace {
// Filled on the first call, which the language makes thread-safe for a local static. Only views
// are stored, so the template texts are not copied; of two entries with the same name the first
// stays.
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
  // Held across lookup, parsing and insertion, so a template is not parsed twice at once. The
  // returned reference stays valid after unlocking: the object sits behind a unique_ptr and
  // entries are never removed.
  std::lock_guard lock(m);
  auto it = cache.find(name);
  if (it != cache.end()) return *it->second;
  auto t = std::make_unique<kainjow::mustache::mustache>(std::string(vorlage(name)));
  // Thrown before the insertion, so a template with a syntax error is not cached and fails again
  // on the next call.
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
  std::string out;
  rendern_in(out, name, daten);
  return out;
}

void rendern_in(std::string& out, const std::string& name, const Daten& daten) {
  const auto& t = geparst(name);
  // render() is const but keeps error state; a copy per call keeps threads apart.
  kainjow::mustache::mustache kopie = t;
  // Each piece goes straight to the end of out. If rendering fails, out may already hold part of
  // the page when the check below throws.
  kopie.render(daten, [&out](const std::string& teil) { out += teil; });
  if (!kopie.is_valid()) throw std::runtime_error("Vorlage " + name + ": " + kopie.error_message());
}

namespace {
// The bytes that need an entity; a table, because the long pages run every
// byte of their values through here.
constexpr std::array<bool, 256> SONDERZEICHEN = [] {
  std::array<bool, 256> t{};
  // The index is unsigned because a plain char may be negative for bytes above 127.
  for (unsigned char c : {'&', '<', '>', '"', '\''}) t[c] = true;
  return t;
}();
}  // namespace

// Copies runs of ordinary bytes in one go and stops only at a special one: "a<b" appends "a",
// "&lt;" and "b". Bytes of UTF-8 sequences are above 127 and pass unchanged.
void html_anhaengen(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* const ende = p + s.size();
  while (p != ende) {
    const char* q = p;
    while (q != ende && !SONDERZEICHEN[static_cast<unsigned char>(*q)]) ++q;
    out.append(p, static_cast<size_t>(q - p));
    if (q == ende) break;
    switch (*q) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Stands for the apostrophe, the only byte of SONDERZEICHEN without a case of its own; a
      // byte added to the table needs its own case here.
      default: out += "&apos;"; break;
    }
    p = q + 1;
  }
}

namespace {
constexpr std::string_view MARKE_ANFANG = "<!--taverdo-teil:";
constexpr std::string_view MARKE_ENDE = "-->";
}  // namespace

std::string teil_marke(const std::string& name) {
  return std::string(MARKE_ANFANG) + name + std::string(MARKE_ENDE);
}

// One pass from left to right. Inserted parts go only to out and are not searched, so a
// placeholder inside a part stays as it is.
void teile_einsetzen(std::string& out, std::string_view text, const Seitenteile& teile) {
  size_t von = 0;
  while (von < text.size()) {
    size_t p = text.find(MARKE_ANFANG, von);
    if (p == std::string_view::npos) break;
    size_t name_anfang = p + MARKE_ANFANG.size();
    size_t e = text.find(MARKE_ENDE, name_anfang);
    if (e == std::string_view::npos) break;
    std::string_view name = text.substr(name_anfang, e - name_anfang);
    const std::string* teil = nullptr;
    // The loop runs on after a match, so the last of several parts with the same name is used.
    for (const auto& [n, t] : teile)
      if (n == name) teil = &t;
    size_t nach = e + MARKE_ENDE.size();
    // For "ab<!--taverdo-teil:x-->c", p is 2 and nach is 23. With a part for x, 2 bytes are copied
    // and the part follows; without one, 23 bytes are copied, placeholder included. Both go on at
    // 23.
    out.append(text.data() + von, (teil ? p : nach) - von);
    if (teil) out += *teil;
    von = nach;
  }
  // Copies what is left: the text after the last placeholder, the whole text if there is none, or
  // a placeholder that is never closed.
  out.append(text.data() + von, text.size() - von);
}

// No texts give an empty list, for which mustache skips the section.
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
