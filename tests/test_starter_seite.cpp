// The company page after the starter examples and with many activities: the
// gap badges, the review badges and the open points as the browser gets
// them, checked against the completeness rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/zeit.h"
#include "register/katalog.h"
#include "register/pruefung.h"
#include "register/starter.h"
#include "starter_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// These texts are compared letter by letter as parts of a joined list, so a changed wording in the
// completeness rules has to be repeated here.
const std::string BEISPIEL = "Beispieleintrag noch nicht an den Kunden angepasst";
const std::string DSFA = "Bedarf einer Datenschutz-Folgenabschätzung noch nicht geklärt";
const std::string AVV =
    "Auftragsverarbeiter: kein aktiver AV-Vertrag (Art. 28 DSGVO) im Register verknüpft (Menü „AV-Verträge“)";

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. Without a
// response it returns an empty string, so the caller goes on and must check what it parses; a
// status other than 200 is recorded as a failure, but the body is still returned.
std::string seite_von(Browser& b, std::int64_t mid) {
  auto r = b.get("/mandant/" + std::to_string(mid));
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_EQ(r->status, 200);
  return r->body;
}

// Counts matches that do not overlap, since the search resumes behind each hit: "aa" occurs twice
// in "aaaa". The searched part must not be empty, or the position would never advance and the loop
// would not end.
size_t vorkommen(const std::string& text, const std::string& teil) {
  size_t n = 0;
  for (size_t p = text.find(teil); p != std::string::npos; p = text.find(teil, p + teil.size())) ++n;
  return n;
}

// Joins with "; ", so {"a", "b"} becomes "a; b". The separator depends on the result so far, not
// on the index, so an empty first element leaves no separator behind.
std::string verbunden(const std::vector<std::string>& teile) {
  std::string r;
  for (const auto& t : teile) r += (r.empty() ? "" : "; ") + t;
  return r;
}

// Pads with zeros to at least three digits: 7 becomes "007", 200 stays as it is. The size check
// comes before the subtraction because 3 - s.size() is unsigned and would wrap to a huge length
// for four digits.
std::string drei_stellen(size_t n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

}  // namespace

// No contract is created here, so the AVV gap ends each of the four expected lists. The badge
// numbers are the lengths of those lists: two for the example note and the contract, three where
// the DSFA question is open as well. The order within a list counts too, because the joined texts
// are compared whole.
TEST(StarterSeite, LueckenDerFrischenBeispieleBeimVerantwortlichenOhneVertraege) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  auto r = b.post("/mandant/" + std::to_string(mid) + "/starter", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  auto e = eintraege_lesen(s, mid);
  ASSERT_EQ(e.size(), 4u);

  auto body = seite_von(b, mid);
  auto tabelle = tabelle_lesen(body);
  ASSERT_EQ(tabelle.size(), 4u);
  const char* BADGES[] = {"2 offen", "3 offen", "2 offen", "3 offen"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tabelle[i].vid, wert(e[i], "id"));
    EXPECT_EQ(tabelle[i].vollstaendigkeit, BADGES[i]);
    // Drafts are never due for review.
    EXPECT_FALSE(tabelle[i].faellig);
  }
  // The second example cites "Art. 9", so the special-categories rule passes.
  std::vector<OffenerPunkt> erwartet = {
      {wert(e[0], "id"), "V-001 Kunden- und Lieferantenverwaltung, Fakturierung", verbunden({BEISPIEL, AVV})},
      {wert(e[1], "id"), "V-002 Personalverwaltung und Lohnverrechnung", verbunden({DSFA, BEISPIEL, AVV})},
      {wert(e[2], "id"), "V-003 Website und Kontaktformular", verbunden({BEISPIEL, AVV})},
      {wert(e[3], "id"), "V-004 Videoüberwachung (Bildverarbeitung)", verbunden({DSFA, BEISPIEL, AVV})},
  };
  EXPECT_EQ(offene_punkte_lesen(body), erwartet);
  EXPECT_NE(body.find("0 von 4 vollständig"), std::string::npos);
}

TEST(StarterSeite, ZweihundertEintraegeMitAllenLueckenUndBadges) {
  for (const std::string rolle : {"Verantwortlicher", "Auftragsverarbeiter"}) {
    SCOPED_TRACE(rolle);
    TestServer s;
    auto b = s.angemeldet();
    auto mid = firma_anlegen(s, rolle);
    // Review dates are offsets from today, so the cases around the one-year mark (366 and 365 days
    // ago) stay there whenever the test runs. The German date and the ISO week are stored as they
    // are, to run other notations through the same rule.
    const Tag h = heute();
    auto tag = [&](long long versatz) { return iso_tag(tag_aus_tagen(tage_seit_epoche(h) + versatz)); };
    const std::string PRUEFUNGEN[] = {"", tag(-366), tag(-365), tag(0), "01.02.2024", tag(30), "2020-W01"};
    const char* STATUS[] = {"Aktiv", "Entwurf", "Archiviert", "Aktiv"};
    const char* RECHTSGRUNDLAGE[] = {"Art. 6 Abs. 1 lit. b", "Art. 6 Abs. 1 lit. c; Art. 9 Abs. 2 lit. b",
                                     "Art.9 Abs. 2 lit. h", "§ 12 DSG; Art. 10"};
    const char* DSFA_WERTE[] = {"Nein", "Ja", "Prüfen"};
    const char* TOMS[] = {"  Siehe allgemeine TOMs (Anhang) ",
                          "Siehe allgemeine TOMs (Anhang); Zugriff nur Buchhaltung",
                          "",
                          "Backups, Verschlüsselung",
                          "Zutritt nur mit Schlüssel",
                          "Passwortrichtlinie"};
    const char* AV_VERTRAG[] = {"–", "Ja", "Nein", "Nicht erforderlich"};

    std::set<std::int64_t> aktiv;  // activities linked to the active contract
    {
      auto con = s.db();
      con.ausfuehren(
          "INSERT INTO avv (mandant_id, dienstleister, status, created) VALUES (?, 'IT Huber', 'Aktiv', ?)",
          {static_cast<long long>(mid), now_iso()});
      // Has to be read before the next insert, which replaces the last id.
      auto avv_aktiv = con.letzte_id();
      con.ausfuehren(
          "INSERT INTO avv (mandant_id, dienstleister, status, created) VALUES (?, 'Alt GmbH', 'Gekündigt', "
          "?)",
          {static_cast<long long>(mid), now_iso()});
      auto avv_alt = con.letzte_id();
      for (size_t i = 0; i < 200; ++i) {
        std::map<std::string, std::string> f;
        // Numbers fall while ids rise (i = 0 gives V-200, i = 198 gives V-002), so a page in
        // insertion order would fail. Eight rows have no number and tie with each other. Four get
        // four digits, such as V-1013 for i = 13, which sorts as text between V-100 and V-102 and
        // not after V-200.
        f["nr"] = i % 25 == 24   ? ""
                  : i % 50 == 13 ? "V-" + std::to_string(1000 + i)
                                 : "V-" + drei_stellen(200 - i);
        // The &, quotes and angle brackets must come back from the page as the stored text, which
        // the comparison of the open points checks.
        f["bezeichnung"] =
            "Verarbeitung " + std::to_string(i) + (i % 7 == 3 ? " – Küche & „Büro“ <Lager>" : "");
        f["status"] = STATUS[i % 4];
        f["letzte_pruefung"] = PRUEFUNGEN[i % 7];
        f["besondere"] = i % 5 == 0 ? "Ja" : "Nein";
        f["rechtsgrundlage"] = RECHTSGRUNDLAGE[(i / 2) % 4];
        // Three of five steps give "Nein", the others one each: i = 9 gives (9 / 3) % 5 = 3 and so
        // "Ja", i = 12 gives 4 and so "Prüfen". Dividing i first keeps a value for three rows, so
        // it meets different values of the fields that change with each row.
        f["dsfa"] = DSFA_WERTE[(i / 3) % 5 < 3 ? 0 : (i / 3) % 5 - 2];
        f["toms"] = TOMS[(i / 4) % 6];
        f["notizen"] = i % 16 == 0 ? "Beispieleintrag – an den Kunden anpassen" : "intern";
        f["auftragsverarbeiter"] = i % 4 == 0 ? "Hosting GmbH" : "";
        f["av_vertrag"] = AV_VERTRAG[(i / 2) % 4];
        f["auftraggeber"] = i % 3 == 0 ? "" : "Kunde AG, Wien";
        // Mandatory contents: most filled, some blank or only white space
        // (toms comes from its own table above).
        for (const auto& key : PFLICHT_V)
          if (key != "toms") f[key] = "Text zu " + key;
        // Must follow the filling loop, which would overwrite the blanks. A row with i % 9 == 4
        // also has i % 3 == 1 and loses two different fields: i = 4 empties index 1 here and puts
        // white space into index 0 below.
        if (i % 3 == 1) f[PFLICHT_V[(i / 3) % 6]] = "";
        if (i % 9 == 4) f[PFLICHT_V[(i / 9) % 6]] = "   ";
        auto vid = eintrag_anlegen(con, mid, f);
        // The remainder by 5 spreads the links: 1 only the active contract, 2 only the cancelled
        // one, 3 both, 0 and 4 none. Only links to the active contract enter the set that is later
        // handed to the rules.
        if (i % 5 == 1 || i % 5 == 3) {
          con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                         {static_cast<long long>(avv_aktiv), static_cast<long long>(vid)});
          aktiv.insert(vid);
        }
        if (i % 5 == 2 || i % 5 == 3)
          con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                         {static_cast<long long>(avv_alt), static_cast<long long>(vid)});
      }
      // The page and the reads below do not use this connection, so the rows have to be committed
      // before it goes out of scope.
      con.commit();
    }

    // The expectation from the rules themselves, over the rows as stored.
    Datensatz m;
    {
      auto con = s.db();
      m = als_datensatz(*con.eine("SELECT * FROM mandant WHERE id = ?", {static_cast<long long>(mid)}));
    }
    auto e = eintraege_lesen(s, mid);
    // The order expected of the page: by number as plain text, blank ones first. The sort must be
    // stable so that rows with equal numbers keep their ascending ids.
    std::stable_sort(e.begin(), e.end(), [](const Datensatz& x, const Datensatz& y) {
      return wert(x, "nr") < wert(y, "nr");  // ids ascend already
    });
    size_t erwartet_faellig = 0, erwartet_offen = 0;
    std::vector<OffenerPunkt> erwartet_punkte;
    std::set<size_t> anzahlen;
    for (const auto& d : e) {
      auto luecken = luecken_eintrag(m, d, &aktiv);
      erwartet_faellig += is_faellig(d);
      anzahlen.insert(luecken.size());
      if (luecken.empty()) continue;
      ++erwartet_offen;
      erwartet_punkte.push_back(
          {wert(d, "id"), wert(d, "nr") + " " + wert(d, "bezeichnung"), verbunden(luecken)});
    }
    // The fixture must cover the cases it claims to.
    ASSERT_GT(erwartet_faellig, 20u);
    // The expectation comes from the rule functions themselves, so a rule giving the same answer
    // for each row could still agree with the page. These bounds demand a real mix of due and not
    // due, open and complete, and at least four different gap counts.
    ASSERT_LT(erwartet_faellig, 180u);
    ASSERT_GT(erwartet_offen, 20u);
    ASSERT_LT(erwartet_offen, 200u);
    ASSERT_GE(anzahlen.size(), 4u);

    auto body = seite_von(b, mid);
    auto tabelle = tabelle_lesen(body);
    ASSERT_EQ(tabelle.size(), e.size());
    for (size_t i = 0; i < e.size(); ++i) {
      SCOPED_TRACE(wert(e[i], "bezeichnung"));
      EXPECT_EQ(tabelle[i].vid, wert(e[i], "id"));
      EXPECT_EQ(tabelle[i].faellig, is_faellig(e[i]));
      auto n = luecken_eintrag(m, e[i], &aktiv).size();
      EXPECT_EQ(tabelle[i].vollstaendigkeit, n ? std::to_string(n) + " offen" : std::string("vollständig"));
    }
    // Counted over the whole page, so a badge outside the parsed table rows is noticed as well.
    // The closing tag in the pattern keeps the same words in running text from being counted.
    EXPECT_EQ(vorkommen(body, ">fällig</span>"), erwartet_faellig);
    EXPECT_EQ(vorkommen(body, " offen</span>"), erwartet_offen);
    EXPECT_EQ(vorkommen(body, ">vollständig</span>"), e.size() - erwartet_offen);
    auto punkte = offene_punkte_lesen(body);
    EXPECT_EQ(punkte.size(), erwartet_offen);
    EXPECT_EQ(punkte, erwartet_punkte);
    EXPECT_NE(body.find(std::to_string(e.size() - erwartet_offen) + " von 200 vollständig"),
              std::string::npos);
    // None of the examples is present: all four are offered.
    EXPECT_NE(body.find("Weitere Beispieleinträge ergänzen (4)"), std::string::npos);
  }
}
