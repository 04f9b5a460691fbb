// Fixtures of the audit tests: a company with a signed-in administrator,
// audits written straight into the database, days relative to today, and
// readers for the status box, the table and the company page's audit step.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "annexes/audit.h"
#include "common/datum.h"
#include "platform/zeit.h"
#include "test_editor_hilfe.h"

namespace taverdo::test {

// Today plus n days as YYYY-MM-DD.
inline std::string tag_relativ(long long n) { return iso_tag(tag_aus_tagen(tage_seit_epoche(heute()) + n)); }
// The same day as the pages show it.
inline std::string tag_relativ_deutsch(long long n) { return deutsch(tag_relativ(n)); }

// An audit as an earlier save left it; unnamed fields stay empty.
inline std::int64_t audit_einfuegen(TestServer& s, std::int64_t mid, const Felder& felder) {
  std::string spalten = "mandant_id, created, benutzer, updated, updated_von", fragen = "?, ?, ?, ?, ?";
  std::vector<db::Param> p{static_cast<long long>(mid), "2025-01-02T03:04:05", "erfasser",
                           "2025-01-02T03:04:05", "erfasser"};
  for (const auto& [k, v] : felder) {
    spalten += ", " + k;
    fragen += ", ?";
    p.emplace_back(v);
  }
  auto con = s.db();
  con.ausfuehren("INSERT INTO audit (" + spalten + ") VALUES (" + fragen + ")", p);
  auto id = con.letzte_id();
  con.commit();
  return id;
}

// Every audit row, by id.
inline std::vector<Felder> audit_zeilen(TestServer& s) {
  auto con = s.db();
  std::vector<Felder> r;
  for (const auto& z : con.abfragen("SELECT * FROM audit ORDER BY id")) {
    Felder f;
    for (size_t i = 0; i < z.groesse(); ++i) f[z.namen()[i]] = z.text(i);
    r.push_back(f);
  }
  return r;
}

inline bool enthaelt_text(const std::string& text, const std::string& teil) {
  return text.find(teil) != std::string::npos;
}

// The status box of the log page (empty when the page has none).
inline std::string status_box(const std::string& html) {
  auto p = html.find("id=\"audit-status\"");
  if (p == std::string::npos) return {};
  auto a = html.rfind('<', p);
  return html.substr(a, html.find("</div>", p) + 6 - a);
}

// The rows of the "Bisherige Audits" table, each as its cells' text
// (tags removed, entities decoded).
inline std::vector<std::vector<std::string>> tabelle(const std::string& html) {
  std::vector<std::vector<std::string>> r;
  auto start = html.find("<h2>Bisherige Audits</h2>");
  if (start == std::string::npos) return r;
  auto ende = html.find("</table>", start);
  static const std::regex zeile("<tr><td[\\s\\S]*?</tr>");
  static const std::regex zelle("<td[^>]*>([\\s\\S]*?)</td>");
  static const std::regex tag("<[^>]*>");
  std::string t = html.substr(start, ende - start);
  for (auto it = std::sregex_iterator(t.begin(), t.end(), zeile); it != std::sregex_iterator(); ++it) {
    std::string z = it->str();
    std::vector<std::string> zellen;
    for (auto jt = std::sregex_iterator(z.begin(), z.end(), zelle); jt != std::sregex_iterator(); ++jt)
      zellen.push_back(html_entschluesseln(std::regex_replace((*jt)[1].str(), tag, "")));
    r.push_back(zellen);
  }
  return r;
}

// The company page's tile of step 5: its class and its text.
struct Kachel {
  std::string klasse, titel, text;
};
inline Kachel audit_kachel(Browser& b, std::int64_t mid) {
  std::string html = b.get("/mandant/" + std::to_string(mid))->body;
  static const std::regex kachel(R"re(<a class="([^"]*)" href="/audits"><b>([^<]*)</b><br>([^<]*)</a>)re");
  std::smatch m;
  if (!std::regex_search(html, m, kachel)) return {"<fehlt>", "", ""};
  return {m[1], html_entschluesseln(m[2]), html_entschluesseln(m[3])};
}

// A server with a company, an administrator's browser and a plain user's.
struct AuditLog {
  AuditLog()
      : admin(s.angemeldet()),
        anna(s.angemeldet("anna", "geheim123", false)),
        mid(mandant_anlegen(s, "Muster GmbH")) {}
  TestServer s;
  Browser admin;
  Browser anna;
  std::int64_t mid;
};

}  // namespace taverdo::test
