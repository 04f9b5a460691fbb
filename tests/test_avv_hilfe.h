// Fixtures of the processor-contract tests: a signed-in browser with the
// company, activities and contracts written straight into the database, and
// readers for what the register page shows (ticked boxes, the box of
// activities without contract, the register's rows).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "annexes/avv.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "test_editor_hilfe.h"

namespace taverdo::test {

// The text of the gap that the company page shows for a missing contract.
inline const std::string AVV_LUECKE =
    "Auftragsverarbeiter: kein aktiver AV-Vertrag (Art. 28 DSGVO) im Register verknüpft (Menü „AV-Verträge“)";

inline std::string tag_plus(long long tage) {
  return iso_tag(tag_aus_tagen(tage_seit_epoche(heute()) + tage));
}

// A contract written directly into the database, linked to the ids.
inline std::int64_t vertrag_anlegen(TestServer& s, std::int64_t mid, const Felder& felder,
                                    const std::vector<std::int64_t>& links = {}) {
  std::string spalten = "mandant_id, created", fragen = "?, '2025-01-02T03:04:05'";
  std::vector<db::Param> p{static_cast<long long>(mid)};
  for (const auto& [k, v] : felder) {
    spalten += ", " + k;
    fragen += ", ?";
    p.emplace_back(v);
  }
  auto con = s.db();
  con.ausfuehren("INSERT INTO avv (" + spalten + ") VALUES (" + fragen + ")", p);
  auto id = con.letzte_id();
  for (auto vid : links)
    con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                   {static_cast<long long>(id), static_cast<long long>(vid)});
  con.commit();
  return id;
}

inline Felder avv_zeile(TestServer& s, std::int64_t id) {
  auto con = s.db();
  auto z = con.eine("SELECT * FROM avv WHERE id = ?", {static_cast<long long>(id)});
  Felder f;
  if (z)
    for (size_t i = 0; i < z->groesse(); ++i) f[z->namen()[i]] = z->text(i);
  return f;
}

inline std::int64_t anzahl(TestServer& s, const std::string& tabelle) {
  auto con = s.db();
  return con.eine("SELECT COUNT(*) AS n FROM " + tabelle)->zahl("n");
}

// The activity ids linked to a contract, ascending.
inline std::vector<std::int64_t> links_von(TestServer& s, std::int64_t avv_id) {
  auto con = s.db();
  std::vector<std::int64_t> r;
  for (const auto& z :
       con.abfragen("SELECT verarbeitung_id FROM avv_verarbeitung WHERE avv_id = ? ORDER BY 1",
                    {static_cast<long long>(avv_id)}))
    r.push_back(z.zahl(0));
  return r;
}

// The ids of the ticked activity boxes of the form.
inline std::set<std::int64_t> angehakt(const std::string& html) {
  static const std::regex box(
      R"re(<input type="checkbox" name="verarbeitung" value="([0-9]+)"( checked)?>)re");
  std::set<std::int64_t> r;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), box); it != std::sregex_iterator(); ++it)
    if ((*it)[2].matched) r.insert(std::stoll((*it)[1]));
  return r;
}

// The part of the page from the marker to the end text (empty when the
// marker is missing).
inline std::string abschnitt(const std::string& html, const std::string& marke, const std::string& ende) {
  auto a = html.find(marke);
  if (a == std::string::npos) return {};
  return html.substr(a, html.find(ende, a) - a);
}

// The activity ids listed in the box of activities without active contract.
inline std::vector<std::int64_t> ohne_vertrag(const std::string& html) {
  std::string box = abschnitt(html, "<b>Verarbeitungen ohne aktiven AV-Vertrag</b>", "</ul>");
  static const std::regex link(R"re(<li><a href="/v/([0-9]+)/bearbeiten">)re");
  std::vector<std::int64_t> r;
  for (auto it = std::sregex_iterator(box.begin(), box.end(), link); it != std::sregex_iterator(); ++it)
    r.push_back(std::stoll((*it)[1]));
  return r;
}

// The company page's open-points line of an activity (empty when it has none).
inline std::string offener_punkt(const std::string& html, std::int64_t vid) {
  return abschnitt(html, "<li><a href=\"/v/" + std::to_string(vid) + "/bearbeiten\">", "</li>");
}

// The register's rows, each as the texts of its cells (tags inside a cell
// removed, entities decoded).
inline std::vector<std::vector<std::string>> register_zeilen(const std::string& html) {
  std::string tabelle = abschnitt(html, "<h2>Erfasste AV-Verträge</h2>", "</table>");
  static const std::regex zeile("<tr><td>([\\s\\S]*?)</tr>");
  static const std::regex zelle("<td[^>]*>([\\s\\S]*?)</td>");
  static const std::regex tag("<[^>]*>");
  std::vector<std::vector<std::string>> r;
  for (auto it = std::sregex_iterator(tabelle.begin(), tabelle.end(), zeile); it != std::sregex_iterator();
       ++it) {
    std::string tr = "<td>" + (*it)[1].str();
    std::vector<std::string> zellen;
    for (auto z = std::sregex_iterator(tr.begin(), tr.end(), zelle); z != std::sregex_iterator(); ++z)
      zellen.push_back(html_entschluesseln(std::regex_replace((*z)[1].str(), tag, "")));
    r.push_back(zellen);
  }
  return r;
}

// A TestServer with the company and an administrator's browser.
struct AvvRegister {
  AvvRegister() : b(s.angemeldet()), mid(mandant_anlegen(s, "Muster GmbH")) {}
  TestServer s;
  Browser b;
  std::int64_t mid;

  std::string seite(const std::string& pfad = "/av-vertraege") {
    auto r = b.get(pfad);
    if (!r) return "<keine Antwort>";
    EXPECT_EQ(r->status, 200) << pfad;
    return r->body;
  }
  std::string mandant_seite() { return seite("/mandant/" + std::to_string(mid)); }
};

// A form as posted: the contract values and the ticked ids as given (texts,
// so that forged values can be sent too).
inline httplib::Params avv_form(const Felder& werte, const std::vector<std::string>& verarbeitung = {}) {
  httplib::Params p;
  for (const auto& [k, v] : werte) p.emplace(k, v);
  for (const auto& v : verarbeitung) p.emplace("verarbeitung", v);
  return p;
}

inline std::string text_id(std::int64_t id) { return std::to_string(id); }

}  // namespace taverdo::test
