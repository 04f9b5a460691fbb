// The TOM catalogue's shape, the stored document (exact text, escaping,
// tolerant reading), the overview for the documents, "recorded" and the
// warning for references to unrecorded TOMs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "annexes/tom.h"
#include "register/tom_verweis.h"

using namespace taverdo;

namespace {

// The free-text object of a document in which no category has text: eleven keys in catalogue
// order, with one blank after each colon and comma. The tests compare whole strings, so a new
// category or other spacing needs a change here too.
const std::string LEERE_ERGAENZUNG =
    "{\"zutritt\": \"\", \"zugang\": \"\", \"zugriff\": \"\", \"weitergabe\": \"\", \"eingabe\": \"\", "
    "\"mobil\": \"\", \"email\": \"\", \"verfuegbarkeit\": \"\", \"pseudo\": \"\", \"organisation\": \"\", "
    "\"pruefung\": \"\"}";

// A call with one argument gives a document with ticks and no free text. The unlesbar flag is left
// as TomDaten sets it, since only the reader's result is checked for it.
TomDaten daten(std::vector<std::string> auswahl, std::map<std::string, std::string> ergaenzung = {}) {
  TomDaten t;
  t.auswahl = std::move(auswahl);
  t.ergaenzung = std::move(ergaenzung);
  return t;
}

}  // namespace

TEST(TomKatalog, ElfKategorienInSeitenreihenfolgeMitEindeutigenTexten) {
  struct Soll {
    const char* key;
    const char* titel;
    size_t anzahl;
  };
  // Written out by hand so that a moved, renamed or lost entry shows up. The counts must add up to
  // the total checked below: 9+12+9+9+3+6+5+9+5+11+4 = 82.
  const std::vector<Soll> soll = {
      {"zutritt", "Zutrittskontrolle (Räume)", 9},
      {"zugang", "Zugangskontrolle (IT-Systeme)", 12},
      {"zugriff", "Zugriffskontrolle (Berechtigungen)", 9},
      {"weitergabe", "Weitergabekontrolle und Verschlüsselung", 9},
      {"eingabe", "Eingabekontrolle und Nachvollziehbarkeit", 3},
      {"mobil", "Mobile Geräte und Homeoffice", 6},
      {"email", "E-Mail und Kommunikation", 5},
      {"verfuegbarkeit", "Verfügbarkeit und Wiederherstellung", 9},
      {"pseudo", "Datensparsamkeit, Pseudonymisierung und Löschung", 5},
      {"organisation", "Organisatorische Maßnahmen", 11},
      {"pruefung", "Regelmäßige Überprüfung (Art. 32 Abs. 1 lit. d)", 4},
  };
  // Must stop the test on a mismatch, because the loop indexes the catalogue up to the length of
  // this table.
  ASSERT_EQ(TOM_KATALOG.size(), soll.size());
  std::set<std::string> texte;
  size_t summe = 0;
  for (size_t i = 0; i < soll.size(); ++i) {
    EXPECT_EQ(TOM_KATALOG[i].key, soll[i].key);
    EXPECT_EQ(TOM_KATALOG[i].titel, soll[i].titel);
    EXPECT_EQ(TOM_KATALOG[i].massnahmen.size(), soll[i].anzahl) << soll[i].key;
    for (const auto& m : TOM_KATALOG[i].massnahmen) {
      // The set swallows repeated texts. If one text stood in two places, the sum would still be
      // 82 but the set would hold 81.
      texte.insert(m);
      EXPECT_TRUE(ist_tom_massnahme(m));
    }
    summe += TOM_KATALOG[i].massnahmen.size();
  }
  EXPECT_EQ(summe, 82u);
  EXPECT_EQ(texte.size(), 82u) << "a text must belong to exactly one category";
  // Ends of the list, where a slip in copying shows first.
  EXPECT_EQ(TOM_KATALOG.front().massnahmen.front(), "Büroräume außerhalb der Arbeitszeit versperrt");
  EXPECT_EQ(TOM_KATALOG.back().massnahmen.back(), "Nach Sicherheitsvorfällen werden die Maßnahmen angepasst");
  EXPECT_EQ(TOM_KATALOG[9].massnahmen[0], "Mitarbeiter auf das Datengeheimnis verpflichtet (§ 6 DSG)");
  EXPECT_EQ(TOM_KATALOG[9].massnahmen[4], "Ablauf für Anfragen von Betroffenen (Auskunft, Löschung, Art. 15–22)");
  // The lookup is exact: a trailing blank, a small first letter or an empty text is no measure.
  // The page relies on this when it filters what a form sends.
  EXPECT_FALSE(ist_tom_massnahme("Alarmanlage "));
  EXPECT_FALSE(ist_tom_massnahme("alarmanlage"));
  EXPECT_FALSE(ist_tom_massnahme(""));
}

TEST(TomDokument, FesteReihenfolgeUndTrennzeichen) {
  EXPECT_EQ(tom_dokument({"Alarmanlage", "Automatische Bildschirmsperre"}, {}),
            "{\"auswahl\": [\"Alarmanlage\", \"Automatische Bildschirmsperre\"], \"ergaenzung\": " +
                LEERE_ERGAENZUNG + "}");
  EXPECT_EQ(tom_dokument({}, {}), "{\"auswahl\": [], \"ergaenzung\": " + LEERE_ERGAENZUNG + "}");
  // The members follow the catalogue, not the alphabet of the map.
  std::string d = tom_dokument({}, {{"pruefung", "P"}, {"zutritt", "Z"}, {"email", "E"}});
  // The map sorts its keys as email, pruefung, zutritt, so a writer that simply walked the map
  // would put zutritt last and fail here.
  EXPECT_LT(d.find("\"zutritt\": \"Z\""), d.find("\"email\": \"E\""));
  EXPECT_LT(d.find("\"email\": \"E\""), d.find("\"pruefung\": \"P\""));
}

TEST(TomDokument, SonderzeichenWieJsonSieVerlangtUmlauteAlsUtf8) {
  struct Fall {
    std::string ein, aus;
  };
  // Input and its expected JSON form with the quotes. Quote, backslash and control characters are
  // escaped; umlauts, typographic quotes, slash and angle brackets stay as they are.
  const std::vector<Fall> faelle = {
      {"Schlüssel – „Büro“ §", "\"Schlüssel – „Büro“ §\""},
      {"Er sagt \"ja\"", "\"Er sagt \\\"ja\\\"\""},
      {"C:\\Daten", "\"C:\\\\Daten\""},
      {"Zeile 1\nZeile 2\r\tEnde", "\"Zeile 1\\nZeile 2\\r\\tEnde\""},
      {std::string("a\x01z"), "\"a\\u0001z\""},
      {"a/b <c>", "\"a/b <c>\""},
  };
  for (const auto& f : faelle) {
    std::string d = tom_dokument({}, {{"zutritt", f.ein}});
    // The search text runs on to the next key, so the value has to end exactly where expected; a
    // longer value with the right beginning does not pass.
    EXPECT_NE(d.find("\"zutritt\": " + f.aus + ", \"zugang\""), std::string::npos) << d;
    EXPECT_EQ(tom_lesen(d).ergaenzung.at("zutritt"), f.ein) << "round trip";
  }
}

TEST(TomDokument, LeserDuldetFehlendeTeileUndLiestNichtObjekteAlsLeer) {
  auto t = tom_lesen("{}");
  EXPECT_TRUE(t.auswahl.empty());
  EXPECT_TRUE(t.ergaenzung.empty());
  // The writer puts in all eleven keys, but the reader adds none that are missing. Code that uses
  // a document it has read must therefore cope with an absent category.
  t = tom_lesen("{\"ergaenzung\": {\"mobil\": \"VPN\"}}");
  EXPECT_TRUE(t.auswahl.empty());
  EXPECT_EQ(t.ergaenzung.at("mobil"), "VPN");
  EXPECT_EQ(t.ergaenzung.count("zutritt"), 0u);
  // The reader keeps texts that are not in the catalogue and does not call the document unreadable
  // for them. Leaving them out is the job of tom_uebersicht.
  t = tom_lesen("{\"auswahl\": [\"Alarmanlage\", \"Nicht im Katalog\"]}");
  EXPECT_EQ(t.auswahl, (std::vector<std::string>{"Alarmanlage", "Nicht im Katalog"}));
  EXPECT_FALSE(t.unlesbar);
  // Broken JSON and valid JSON that is not an object are treated alike: flagged, empty and not
  // recorded. The flag is what tells them from "{}", which gives the same empty members.
  for (const char* kaputt : {"", "[]", "null", "\"text\"", "42", "{\"auswahl\": [", "kein json"}) {
    t = tom_lesen(kaputt);
    EXPECT_TRUE(t.unlesbar) << kaputt;
    EXPECT_TRUE(t.auswahl.empty()) << kaputt;
    EXPECT_TRUE(t.ergaenzung.empty()) << kaputt;
    EXPECT_FALSE(tom_erfasst(t)) << kaputt;
  }
}

TEST(TomUebersicht, KatalogreihenfolgeNurBekannteTexteUndGetrimmterFreitext) {
  EXPECT_TRUE(tom_uebersicht(TomDaten{}).empty());
  // Stored in an order the page would never send, with a text that left the
  // catalogue, and free text around a category without ticks.
  auto t = daten({"Tägliche Datensicherung", "VPN für Fernzugriff", "Alter Text", "Alarmanlage",
                  "Besucher nur in Begleitung"},
                 {{"zutritt", "  Tresor  "}, {"eingabe", " \n "}, {"pruefung", "Jährlicher Bericht\n"},
                  {"unbekannt", "bleibt draußen"}});
  auto u = tom_uebersicht(t);
  // Four of eleven categories remain: zutritt with ticks and text, weitergabe and verfuegbarkeit
  // with one tick each, pruefung with text alone. The text for eingabe is only white space and
  // trims to nothing, so that category drops out.
  ASSERT_EQ(u.size(), 4u);
  EXPECT_EQ(u[0].titel, "Zutrittskontrolle (Räume)");
  EXPECT_EQ(u[0].massnahmen, (std::vector<std::string>{"Alarmanlage", "Besucher nur in Begleitung"}));
  EXPECT_EQ(u[0].ergaenzung, "Tresor");
  EXPECT_EQ(u[1].titel, "Weitergabekontrolle und Verschlüsselung");
  EXPECT_EQ(u[1].massnahmen, (std::vector<std::string>{"VPN für Fernzugriff"}));
  EXPECT_EQ(u[1].ergaenzung, "");
  EXPECT_EQ(u[2].titel, "Verfügbarkeit und Wiederherstellung");
  EXPECT_EQ(u[3].titel, "Regelmäßige Überprüfung (Art. 32 Abs. 1 lit. d)");
  EXPECT_TRUE(u[3].massnahmen.empty());
  EXPECT_EQ(u[3].ergaenzung, "Jährlicher Bericht");
  // Only texts that are no longer in the catalogue: recorded, but nothing to show.
  auto alt = daten({"Alter Text"});
  // Recorded and having something to show are separate questions, so an empty overview must not be
  // taken to mean that nothing was recorded.
  EXPECT_TRUE(tom_erfasst(alt));
  EXPECT_TRUE(tom_uebersicht(alt).empty());
}

TEST(TomErfasst, AuswahlOderNichtLeererFreitext) {
  struct Fall {
    TomDaten t;
    bool erfasst;
  };
  // White space counts as empty, including tab and line feed, and so do keys with empty texts. A
  // tick counts even when its text is not in the catalogue.
  const std::vector<Fall> faelle = {
      {TomDaten{}, false},
      {daten({}, {{"zutritt", ""}, {"zugang", ""}}), false},
      {daten({}, {{"zutritt", "   "}, {"mobil", "\t\n"}}), false},
      {daten({"Alarmanlage"}), true},
      {daten({"Nicht mehr im Katalog"}), true},
      {daten({}, {{"organisation", " Datenschutzordner "}}), true},
  };
  for (size_t i = 0; i < faelle.size(); ++i) EXPECT_EQ(tom_erfasst(faelle[i].t), faelle[i].erfasst) << i;
}

TEST(TomVerweisOhneToms, WarntNurBeiVerweisUndNichtErfasstenToms) {
  const std::string warnung =
      "Einträge verweisen auf die allgemeinen TOMs, diese sind aber noch nicht erfasst (Menü „TOMs“).";
  Datensatz m{{"id", "1"}, {"name", "Firma"}};
  // The first of the two activities never carries a reference, so the check has to look beyond the
  // first entry to find the one under test.
  auto mit = [](const std::string& toms) { return std::vector<Datensatz>{{{"toms", "eigene"}}, {{"toms", toms}}}; };
  struct Fall {
    std::string toms;
    bool erfasst;
    bool warnt;
  };
  // The wording around the phrase does not matter, but its case does: "wie allgemeine TOMs" warns,
  // "Allgemeine TOMs" and "allgemeine Toms" do not. In the last case the TOMs are recorded, which
  // silences the warning despite the reference.
  const std::vector<Fall> faelle = {
      {TOM_VERWEIS, false, true},
      {"Siehe allgemeine TOMs (Anhang); zusätzlich Zugriff nur für die Buchhaltung", false, true},
      {"wie allgemeine TOMs", false, true},
      {"Siehe Allgemeine TOMs", false, false},
      {"allgemeine Toms", false, false},
      {"Eigene Maßnahmen", false, false},
      {TOM_VERWEIS, true, false},
  };
  for (const auto& f : faelle) {
    auto w = tom_verweis_ohne_toms(m, mit(f.toms), f.erfasst);
    EXPECT_EQ(w.has_value(), f.warnt) << f.toms;
    if (w) {
      EXPECT_EQ(*w, warnung);
    }
  }
  EXPECT_FALSE(tom_verweis_ohne_toms(m, {}, false));
}
