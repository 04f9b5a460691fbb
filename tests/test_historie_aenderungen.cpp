// What each history entry changed: the word-level comparison of two texts,
// and the history page of an activity edited several times over HTTP.
#include "register/historie_diff.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The parts as a compact text: [-gone-] {+new+} and kept words as they are.
std::string kurz(const std::vector<Textteil>& teile) {
  std::string r;
  for (const auto& t : teile)
    r += t.art == TeilArt::weg ? "[-" + t.text + "-]" : t.art == TeilArt::neu ? "{+" + t.text + "+}" : t.text;
  return r;
}

// The rows of what changed in each entry, newest first: label -> cell markup.
std::vector<std::vector<std::pair<std::string, std::string>>> aenderungen(const std::string& html) {
  std::vector<std::vector<std::pair<std::string, std::string>>> r;
  static const std::regex zeile(R"re(<tr><th scope="row">([^<]*)</th><td[^>]*>(.*?)</td></tr>)re");
  const std::string marke = "<section class=\"card historie-eintrag\">";
  for (size_t p = html.find(marke); p != std::string::npos; p = html.find(marke, p + 1)) {
    std::string karte = html.substr(p, html.find("<details>", p) - p);
    r.emplace_back();
    for (auto it = std::sregex_iterator(karte.begin(), karte.end(), zeile); it != std::sregex_iterator();
         ++it)
      r.back().emplace_back(html_entschluesseln((*it)[1]), (*it)[2]);
  }
  return r;
}

}  // namespace

TEST(HistorieAenderungen, WortweiseMarkiertNurGeaenderteWoerter) {
  struct Fall {
    std::string alt, neu, soll;
  };
  const std::vector<Fall> faelle = {
      {"a b c", "a b c", "a b c"},
      {"Kunden und Lieferanten", "Kunden und Mitarbeiter", "Kunden und [-Lieferanten-]{+Mitarbeiter+}"},
      {"eins zwei", "eins zwei drei", "eins zwei{+ drei+}"},
      {"eins zwei drei vier", "eins vier", "eins [-zwei drei -]vier"},
      {"", "neu", "{+neu+}"},
      {"Zeile eins\nZeile zwei", "Zeile eins\nZeile drei", "Zeile eins\nZeile [-zwei-]{+drei+}"},
  };
  for (const auto& f : faelle) {
    auto teile = wortweise(f.alt, f.neu);
    ASSERT_TRUE(teile) << f.alt;
    EXPECT_EQ(kurz(*teile), f.soll) << f.alt << " → " << f.neu;
    // Kept and gone parts give the old text back, kept and new the new one.
    std::string alt, neu;
    for (const auto& t : *teile) {
      if (t.art != TeilArt::neu) alt += t.text;
      if (t.art != TeilArt::weg) neu += t.text;
    }
    EXPECT_EQ(alt, f.alt);
    EXPECT_EQ(neu, f.neu);
  }
}

TEST(HistorieAenderungen, LangeTexteUeberDerGrenzeGanzAltUndNeu) {
  std::string alt, neu;
  for (int i = 0; i < 600; ++i) {
    alt += "a" + std::to_string(i) + " ";
    neu += "b" + std::to_string(i) + " ";
  }
  EXPECT_FALSE(wortweise(alt, neu).has_value());  // 600 × 600 words over the bound
  EXPECT_TRUE(wortweise(alt, neu, 600 * 600).has_value());
  // Equal beginnings and ends do not count against the bound.
  EXPECT_TRUE(wortweise(alt + "x", alt + "y").has_value());
}

// An activity created and edited three times: each entry shows exactly the
// fields it changed, old → new; the creation its filled fields.
TEST(HistorieAenderungen, DreimalBearbeitetZeigtJeEintragDieGeaendertenFelder) {
  Register r;
  auto neu = r.b.get(r.neu());
  ASSERT_TRUE(neu);
  auto angelegt = r.b.post(r.neu(), formular_von(neu->body, {{"bezeichnung", "Lohnverrechnung"},
                                                             {"zweck",
                                                              "Abrechnung der Löhne und Gehälter aller "
                                                              "Mitarbeiter im Betrieb"}}));
  ASSERT_EQ(angelegt->status, 302);
  const std::int64_t vid = r.s.db().eine("SELECT max(id) AS id FROM verarbeitung", {})->zahl("id");
  const std::vector<Felder> schritte = {
      {{"betroffene", "Mitarbeiter"}},
      {{"zweck", "Abrechnung der Löhne, Gehälter und Reisekosten aller Mitarbeiter im Betrieb"},
       {"status", "Aktiv"}},
      {{"bezeichnung", "Lohn & Gehalt"}, {"betroffene", ""}},
  };
  for (const auto& s : schritte) {
    auto seite = r.b.get(v_pfad(vid, "bearbeiten"));
    auto res = r.b.post(v_pfad(vid, "bearbeiten"), formular_von(seite->body, s));
    ASSERT_EQ(res->status, 302) << res->body;
  }
  auto res = r.b.get(v_pfad(vid, "historie"));
  ASSERT_EQ(res->status, 200);
  const auto e = aenderungen(res->body);
  ASSERT_EQ(e.size(), 4u);
  using Zeilen = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(e[0], (Zeilen{{"Bezeichnung der Verarbeitungstätigkeit",
                           "<del>Lohnverrechnung</del> → <ins>Lohn &amp; Gehalt</ins>"},
                          {"Kategorien betroffener Personen", "<del>Mitarbeiter</del> → <ins>–</ins>"}}));
  EXPECT_EQ(
      e[1],
      (Zeilen{{"Zweck der Verarbeitung",
               "Abrechnung der <del>Löhne und </del><ins>Löhne, </ins>Gehälter <ins>und Reisekosten </ins>"
               "aller Mitarbeiter im Betrieb"},
              {"Status", "<del>Entwurf</del> → <ins>Aktiv</ins>"}}));
  EXPECT_EQ(e[2], (Zeilen{{"Kategorien betroffener Personen", "<del>–</del> → <ins>Mitarbeiter</ins>"}}));
  // The creation: every filled field with its value, nothing marked.
  ASSERT_GE(e[3].size(), 2u);
  EXPECT_EQ(e[3][0].first, "Nr.");
  for (const auto& [label, zelle] : e[3]) EXPECT_EQ(zelle.find("<del>"), std::string::npos) << label;
  bool zweck = false;
  for (const auto& [label, zelle] : e[3])
    if (label == "Zweck der Verarbeitung")
      zweck = zelle == "Abrechnung der Löhne und Gehälter aller Mitarbeiter im Betrieb";
  EXPECT_TRUE(zweck);
  // Marking as reviewed changes the review date only.
  ASSERT_EQ(r.b.post(v_pfad(vid, "geprueft"), {})->status, 302);
  const auto g = aenderungen(r.b.get(v_pfad(vid, "historie"))->body);
  ASSERT_EQ(g[0].size(), 1u);
  EXPECT_EQ(g[0][0].first, "Zuletzt geprüft am");
}
