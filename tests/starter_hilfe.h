// Fixtures of the starter-example tests: a company and activities written
// straight into the database, the stored activities read back, and readers
// for the activity table and the open points of the rendered company page.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/datum.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"
#include "register/datensatz.h"

namespace taverdo::test {

inline std::int64_t firma_anlegen(TestServer& s, const std::string& rolle = "Verantwortlicher") {
  auto con = s.db();
  con.ausfuehren(
      "INSERT INTO mandant (name, rolle, anschrift, kontakt, created) VALUES ('Tischlerei Gruber', ?, "
      "'Hauptstraße 1, 1010 Wien', 'Maria Gruber, +43 1 234 56 78', ?)",
      {rolle, now_iso()});
  auto id = con.letzte_id();
  con.commit();
  return id;
}

// Inserts an activity with the given columns (the others keep their defaults).
inline std::int64_t eintrag_anlegen(db::Verbindung& con, std::int64_t mid,
                                    const std::map<std::string, std::string>& felder) {
  std::string spalten = "mandant_id, updated", fragen = "?, ?";
  std::vector<db::Param> p{static_cast<long long>(mid), std::string("2024-01-02T03:04:05")};
  for (const auto& [k, v] : felder) {
    spalten += ", " + k;
    fragen += ", ?";
    p.emplace_back(v);
  }
  con.ausfuehren("INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")", p);
  return con.letzte_id();
}

inline std::int64_t eintrag_anlegen(TestServer& s, std::int64_t mid,
                                    const std::map<std::string, std::string>& felder) {
  auto con = s.db();
  auto id = eintrag_anlegen(con, mid, felder);
  con.commit();
  return id;
}

// The company's activities in the order they were inserted.
inline std::vector<Datensatz> eintraege_lesen(TestServer& s, std::int64_t mid) {
  auto con = s.db();
  std::vector<Datensatz> r;
  for (const auto& z : con.abfragen("SELECT * FROM verarbeitung WHERE mandant_id = ? ORDER BY id",
                                    {static_cast<long long>(mid)}))
    r.push_back(als_datensatz(z));
  return r;
}

inline std::string html_text(std::string s) {
  static const std::pair<const char*, const char*> ERSETZUNGEN[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [von, nach] : ERSETZUNGEN) {
    std::string v = von, n = nach;
    for (size_t p = s.find(v); p != std::string::npos; p = s.find(v, p + n.size())) s.replace(p, v.size(), n);
  }
  return s;
}

// One row of the activity table as the page shows it.
struct Tabellenzeile {
  std::string vid;
  bool faellig = false;
  std::string vollstaendigkeit;  // the badge text: "N offen" or "vollständig"
};

inline std::vector<Tabellenzeile> tabelle_lesen(const std::string& body) {
  std::vector<Tabellenzeile> r;
  auto anfang = body.find("<tbody>");
  auto ende = body.find("</tbody>", anfang);
  if (anfang == std::string::npos || ende == std::string::npos) return r;
  std::string tbody = body.substr(anfang, ende - anfang);
  static const std::regex ZEILE(R"(<tr>([\s\S]*?)</tr>)");
  static const std::regex VID(R"(href="/v/(\d+)/bearbeiten")");
  static const std::regex BADGE(R"(<span class="badge[^"]*">(\d+ offen|vollständig)</span>)");
  for (std::sregex_iterator it(tbody.begin(), tbody.end(), ZEILE), e; it != e; ++it) {
    std::string zeile = (*it)[1];
    Tabellenzeile t;
    std::smatch m;
    if (std::regex_search(zeile, m, VID)) t.vid = m[1];
    t.faellig = zeile.find(">fällig</span>") != std::string::npos;
    if (std::regex_search(zeile, m, BADGE)) t.vollstaendigkeit = m[1];
    r.push_back(t);
  }
  return r;
}

// One item of the card "Offene Punkte vor der Weitergabe".
struct OffenerPunkt {
  std::string vid, titel, luecken;
  bool operator==(const OffenerPunkt&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const OffenerPunkt& p) {
  return o << p.vid << " | " << p.titel << " | " << p.luecken;
}

inline std::vector<OffenerPunkt> offene_punkte_lesen(const std::string& body) {
  std::vector<OffenerPunkt> r;
  auto anfang = body.find("Offene Punkte vor der Weitergabe");
  if (anfang == std::string::npos) return r;
  auto ende = body.find("</ul>", anfang);
  std::string karte = body.substr(anfang, ende - anfang);
  static const std::regex PUNKT(R"(<li><a href="/v/(\d+)/bearbeiten">([^<]*)</a>: ([^<]*)</li>)");
  for (std::sregex_iterator it(karte.begin(), karte.end(), PUNKT), e; it != e; ++it)
    r.push_back({(*it)[1], html_text((*it)[2]), html_text((*it)[3])});
  return r;
}

}  // namespace taverdo::test
