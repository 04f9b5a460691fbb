// Fixtures of the editor and history tests: a signed-in browser with a
// company, activities written straight into the database, and readers for
// the values of the entry form as the browser would submit them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/datum.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"
#include "register/katalog.h"

namespace taverdo::test {

using Felder = std::map<std::string, std::string>;

inline std::int64_t mandant_anlegen(TestServer& s, const std::string& name,
                                    const std::string& rolle = "Verantwortlicher") {
  auto con = s.db();
  con.ausfuehren("INSERT INTO mandant (name, rolle, created) VALUES (?, ?, ?)", {name, rolle, now_iso()});
  auto id = con.letzte_id();
  con.commit();
  return id;
}

// An activity without history, as an older version or another writer left it.
inline std::int64_t verarbeitung_anlegen(TestServer& s, std::int64_t mid, const Felder& felder,
                                         const std::string& updated = "2024-01-02T03:04:05") {
  std::string spalten = "mandant_id, updated", fragen = "?, ?";
  std::vector<db::Param> p{static_cast<long long>(mid), updated};
  for (const auto& [k, v] : felder) {
    spalten += ", " + k;
    fragen += ", ?";
    p.emplace_back(v);
  }
  auto con = s.db();
  con.ausfuehren("INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")", p);
  auto id = con.letzte_id();
  con.commit();
  return id;
}

// The stored row as column -> text (nothing when it is gone).
inline std::optional<Felder> zeile_lesen(TestServer& s, std::int64_t vid) {
  auto con = s.db();
  auto z = con.eine("SELECT * FROM verarbeitung WHERE id = ?", {static_cast<long long>(vid)});
  if (!z) return std::nullopt;
  Felder f;
  for (size_t i = 0; i < z->groesse(); ++i) f[z->namen()[i]] = z->text(i);
  return f;
}

struct HistorieEintrag {
  std::int64_t mandant_id;
  std::string aktion, zeitpunkt, snapshot, benutzer;
};

inline std::vector<HistorieEintrag> historie_lesen(TestServer& s, std::int64_t vid) {
  auto con = s.db();
  std::vector<HistorieEintrag> r;
  for (const auto& z : con.abfragen("SELECT * FROM historie WHERE verarbeitung_id = ? ORDER BY id",
                                    {static_cast<long long>(vid)}))
    r.push_back({z.zahl("mandant_id"), z.text("aktion"), z.text("zeitpunkt"), z.text("snapshot"), z.text("benutzer")});
  return r;
}

inline std::string html_entschluesseln(std::string s) {
  static const std::vector<std::pair<std::string, std::string>> ersetzungen = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [von, nach] : ersetzungen) {
    for (size_t p = s.find(von); p != std::string::npos; p = s.find(von, p + nach.size())) s.replace(p, von.size(), nach);
  }
  return s;
}

// The element with id="key" in the page, as its opening tag up to the end
// of the element for textarea and select.
inline std::string element(const std::string& html, const std::string& key) {
  std::string marke = "id=\"" + key + "\"";
  auto p = html.find(marke);
  if (p == std::string::npos) return {};
  auto anfang = html.rfind('<', p);
  std::string tag = html.substr(anfang + 1, html.find_first_of(" >", anfang) - anfang - 1);
  if (tag == "textarea" || tag == "select") {
    auto ende = html.find("</" + tag + ">", p);
    return html.substr(anfang, ende + tag.size() + 3 - anfang);
  }
  return html.substr(anfang, html.find('>', p) + 1 - anfang);
}

// The value the browser would submit for the field: an input's value, a
// text area's content, or a drop-down's selected option (the first when
// none is selected). Nothing when the page has no such field.
inline std::optional<std::string> feldwert(const std::string& html, const std::string& key) {
  std::string e = element(html, key);
  if (e.empty()) return std::nullopt;
  std::smatch m;
  if (e.rfind("<textarea", 0) == 0) {
    auto a = e.find('>') + 1;
    return html_entschluesseln(e.substr(a, e.rfind("</textarea>") - a));
  }
  if (e.rfind("<select", 0) == 0) {
    static const std::regex gewaehlt(R"re(<option value="([^"]*)" selected>)re");
    static const std::regex erste(R"re(<option value="([^"]*)")re");
    if (std::regex_search(e, m, gewaehlt) || std::regex_search(e, m, erste)) return html_entschluesseln(m[1]);
    return std::string();
  }
  static const std::regex wert(R"re( value="([^"]*)")re");
  if (std::regex_search(e, m, wert)) return html_entschluesseln(m[1]);
  return std::string();
}

// The texts of the error box, one per message.
inline std::vector<std::string> meldungen(const std::string& html) {
  std::vector<std::string> r;
  auto a = html.find("<div class=\"err\">");
  if (a == std::string::npos) return r;
  auto e = html.find("</div></div>", a);
  std::string box = html.substr(a, e - a + 6);
  static const std::regex eine("<div>([^<]*)</div>");
  for (auto it = std::sregex_iterator(box.begin(), box.end(), eine); it != std::sregex_iterator(); ++it)
    r.push_back(html_entschluesseln((*it)[1]));
  return r;
}

// The whole form as the browser would send it (every catalogue field the
// page shows, plus stand when present), with some values replaced.
inline httplib::Params formular_von(const std::string& html, const Felder& aenderungen = {}) {
  httplib::Params p;
  for (const auto& key : FIELD_KEYS) {
    auto w = feldwert(html, key);
    if (!w) continue;
    auto it = aenderungen.find(key);
    p.emplace(key, it != aenderungen.end() ? it->second : *w);
  }
  for (const auto& [k, v] : aenderungen)
    if (!p.count(k)) p.emplace(k, v);
  static const std::regex stand(R"re(name="stand" value="([^"]*)")re");
  std::smatch m;
  if (!p.count("stand") && std::regex_search(html, m, stand)) p.emplace("stand", html_entschluesseln(m[1]));
  return p;
}

// A TestServer with a company and a signed-in browser.
struct Register {
  explicit Register(const std::string& rolle = "Verantwortlicher")
      : b(s.angemeldet()), mid(mandant_anlegen(s, "Muster GmbH", rolle)) {}
  std::string neu() const { return "/mandant/" + std::to_string(mid) + "/neu"; }
  TestServer s;
  Browser b;
  std::int64_t mid;
};

inline std::string v_pfad(std::int64_t vid, const std::string& rest) {
  return "/v/" + std::to_string(vid) + "/" + rest;
}

}  // namespace taverdo::test
