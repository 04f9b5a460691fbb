// Helpers for the setup-page tests: the Cookie header of a signed-in
// browser (for requests from another computer, hilfe/anderer_rechner.h) and
// small readers of the rendered pages.
#pragma once
#include <httplib.h>

#include <optional>
#include <string>

#include "hilfe/anderer_rechner.h"
#include "hilfe/testserver.h"

// A namespace of their own: other test files have helpers of the same name.
namespace taverdo::test::einrichtung {

// The Cookie header a Browser would send.
inline std::string cookie_kopf(const Browser& b) {
  std::string c;
  for (const auto& [k, v] : b.cookies) c += (c.empty() ? "" : "; ") + k + "=" + v;
  return c;
}

// HTML text as the page shows it (the entities mustache writes undone).
inline std::string entschaerft(std::string s) {
  const std::pair<const char*, const char*> ersetzungen[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [von, nach] : ersetzungen)
    for (size_t p; (p = s.find(von)) != std::string::npos;) s.replace(p, std::string(von).size(), nach);
  return s;
}

inline bool enthaelt_text(const httplib::Result& r, const std::string& text) {
  return r && entschaerft(r->body).find(text) != std::string::npos;
}

// The value attribute of the input with this name, or nothing.
inline std::optional<std::string> feldwert(const std::string& html, const std::string& name) {
  auto p = html.find("name=\"" + name + "\"");
  if (p == std::string::npos) return std::nullopt;
  auto anfang = html.rfind('<', p);
  auto ende = html.find('>', p);
  std::string tag = html.substr(anfang, ende - anfang);
  auto v = tag.find("value=\"");
  if (v == std::string::npos) return std::string();
  v += 7;
  return entschaerft(tag.substr(v, tag.find('"', v) - v));
}

}  // namespace taverdo::test::einrichtung
