// The field catalogue: order, select options, mandatory lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "register/katalog.h"
#include "register/tom_verweis.h"

using namespace taverdo;

namespace {

// The expected keys are written out instead of being read from the catalogue, so a renamed, moved
// or dropped field fails here. The order matters elsewhere: the round-trip test takes its INSERT
// columns from FIELD_KEYS and the values from FIELDS, which fits only while both run alike.
TEST(Katalog, SiebenundzwanzigSchluesselInReihenfolge) {
  const std::vector<std::string> ERWARTET = {"nr",
                                             "bezeichnung",
                                             "zweck",
                                             "rechtsgrundlage",
                                             "betroffene",
                                             "datenkategorien",
                                             "besondere",
                                             "empfaenger",
                                             "auftragsverarbeiter",
                                             "drittland",
                                             "loeschfrist",
                                             "toms",
                                             "dsfa",
                                             "systeme",
                                             "zustaendig",
                                             "auftraggeber",
                                             "herkunft",
                                             "information",
                                             "interessenabwaegung",
                                             "einwilligung",
                                             "av_vertrag",
                                             "automatisiert",
                                             "ki_einsatz",
                                             "betriebsvereinbarung",
                                             "letzte_pruefung",
                                             "status",
                                             "notizen"};
  EXPECT_EQ(FIELD_KEYS, ERWARTET);
  // Fatal on a mismatch, because the loop below uses the index of FIELDS for ERWARTET too and a
  // longer catalogue would read past its end.
  ASSERT_EQ(FIELDS.size(), 27u);
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    EXPECT_EQ(FIELDS[i].key, ERWARTET[i]);
    // Keys are column names: lower-case ASCII only.
    for (char c : FIELDS[i].key) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << FIELDS[i].key;
    // Checked before at(), which throws for a key that is not there.
    ASSERT_EQ(LABEL.count(FIELDS[i].key), 1u);
    EXPECT_EQ(LABEL.at(FIELDS[i].key), FIELDS[i].label);
    // Compares addresses, not contents: feld must hand out the entry inside FIELDS and not a copy.
    EXPECT_EQ(feld(FIELDS[i].key), &FIELDS[i]);
  }
  // Each of the 27 distinct keys was found above, so this size rules out a label for a key that is
  // not in the catalogue.
  EXPECT_EQ(LABEL.size(), 27u);
  // An unknown key gives a null pointer, so a caller with a key from outside has to check before
  // using the result.
  EXPECT_EQ(feld("unbekannt"), nullptr);
}

// The options are compared as ordered lists, so a changed order fails as well as a changed word.
TEST(Katalog, AuswahlfelderUndIhrErsterWert) {
  struct Fall {
    const char* key;
    std::vector<std::string> optionen;
  };
  const Fall FAELLE[] = {
      {"besondere", {"Nein", "Ja", "Prüfen"}},
      {"dsfa", {"Nein", "Ja", "Prüfen"}},
      {"av_vertrag", {"\u2013", "Ja", "Nein", "Nicht erforderlich"}},
      {"automatisiert", {"\u2013", "Nein", "Ja"}},
      {"status", {"Entwurf", "Aktiv", "Archiviert"}},
  };
  // Checks the other direction: the table below only proves the fields it names, while this count
  // fails when a select field is added to the catalogue and not to FAELLE.
  size_t auswahl = 0;
  for (const auto& f : FIELDS) {
    if (f.kind == FeldArt::select)
      ++auswahl;
    else
      EXPECT_TRUE(f.options.empty()) << f.key;
  }
  EXPECT_EQ(auswahl, std::size(FAELLE));
  for (const auto& fall : FAELLE) {
    const Feld* f = feld(fall.key);
    ASSERT_NE(f, nullptr) << fall.key;
    EXPECT_EQ(f->kind, FeldArt::select) << fall.key;
    EXPECT_EQ(f->options, fall.optionen) << fall.key;
  }
  EXPECT_EQ(JA_NEIN, (std::vector<std::string>{"Nein", "Ja", "Prüfen"}));
  EXPECT_EQ(ROLLEN, (std::vector<std::string>{"Verantwortlicher", "Auftragsverarbeiter"}));
  EXPECT_EQ(PRUEF_INTERVALL_TAGE, 365);
  EXPECT_EQ(feld("letzte_pruefung")->kind, FeldArt::date);
}

// Both lists are gathered in catalogue order. The required flag is not the same as being mandatory
// for a role: zweck is mandatory for a Verantwortlicher but does not carry the flag, which only
// bezeichnung has.
TEST(Katalog, KennzeichenDerFelder) {
  std::vector<std::string> zusatz, pflicht_attribut;
  for (const auto& f : FIELDS) {
    if (f.zusatz) zusatz.push_back(f.key);
    if (f.required) pflicht_attribut.push_back(f.key);
  }
  EXPECT_EQ(zusatz,
            (std::vector<std::string>{"herkunft", "information", "interessenabwaegung", "einwilligung",
                                      "av_vertrag", "automatisiert", "ki_einsatz", "betriebsvereinbarung"}));
  EXPECT_EQ(pflicht_attribut, std::vector<std::string>{"bezeichnung"});
  EXPECT_TRUE(feld("auftraggeber")->nur_auftragsverarbeiter);
}

TEST(Katalog, PflichtfelderJeRolle) {
  const std::set<std::string> V = {"bezeichnung", "zweck",     "betroffene",  "datenkategorien",
                                   "empfaenger",  "drittland", "loeschfrist", "toms"};
  const std::set<std::string> AV = {"bezeichnung", "auftraggeber", "drittland", "toms"};
  // Only the exact text "Auftragsverarbeiter" selects the short list; an empty, unknown or
  // differently written role gets the one for the Verantwortlicher.
  const std::pair<const char*, const std::set<std::string>*> FAELLE[] = {
      {"Verantwortlicher", &V},    {"Auftragsverarbeiter", &AV}, {"", &V},
      {"auftragsverarbeiter", &V},  // comparison is exact
      {"Unbekannt", &V},
  };
  for (const auto& [rolle, erwartet] : FAELLE) {
    auto p = pflicht_felder(rolle);
    EXPECT_EQ(p, *erwartet) << rolle;
    // Already implied by the comparison above, but these two still fail if someone adds the keys
    // to the expected sets as well.
    EXPECT_EQ(p.count("nr"), 0u) << rolle;
    EXPECT_EQ(p.count("rechtsgrundlage"), 0u) << rolle;
  }
  // The constants leave out bezeichnung, which pflicht_felder adds for either role: 7 + 1 = 8 keys
  // for V and 3 + 1 = 4 for AV.
  EXPECT_EQ(PFLICHT_V, (std::vector<std::string>{"zweck", "betroffene", "datenkategorien", "empfaenger",
                                                 "drittland", "loeschfrist", "toms"}));
  EXPECT_EQ(PFLICHT_AV, (std::vector<std::string>{"auftraggeber", "drittland", "toms"}));
}

TEST(Katalog, HilfetexteUndTomVorschlag) {
  EXPECT_EQ(feld("toms")->vorschlaege, std::vector<std::string>{TOM_VERWEIS});
  // Pins the wording itself; the line above compares the constant only with the catalogue and
  // would accept a changed text.
  EXPECT_EQ(std::string(TOM_VERWEIS), "Siehe allgemeine TOMs (Anhang)");
  // The example of toms builds on the reference text.
  EXPECT_EQ(feld("toms")->beispiel.rfind(TOM_VERWEIS, 0), 0u);
  for (const char* key : {"status", "letzte_pruefung", "notizen"}) {
    const Feld* f = feld(key);
    EXPECT_TRUE(f->hint.empty() && f->beispiel.empty() && f->vorschlaege.empty()) << key;
  }
  EXPECT_EQ(feld("nr")->hint, "z. B. V-001");
  EXPECT_TRUE(endet_mit(feld("zustaendig")->beispiel, " (Buchhaltung)"));
  // A missing comma between two literals would silently merge two suggestions.
  EXPECT_EQ(feld("rechtsgrundlage")->vorschlaege.size(), 5u);
  EXPECT_EQ(feld("betroffene")->vorschlaege.size(), 6u);
  EXPECT_EQ(feld("empfaenger")->vorschlaege.size(), 8u);
  EXPECT_EQ(feld("drittland")->vorschlaege.size(), 3u);
  EXPECT_EQ(feld("loeschfrist")->vorschlaege.size(), 4u);
  EXPECT_EQ(feld("datenkategorien")->vorschlaege.size(), 8u);
}

}  // namespace
