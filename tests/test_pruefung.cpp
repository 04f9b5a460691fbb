// The completeness checks and the review due date, as tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "register/pruefung.h"
#include "platform/zeit.h"

using namespace taverdo;

namespace {

using Liste = std::vector<std::string>;

// The expected gap texts are compared whole, so a changed word, dash or quotation mark in the
// checks' wording fails these tests. This one is expected while dsfa is "Prüfen".
const std::string DSFA_OFFEN = "Bedarf einer Datenschutz-Folgenabschätzung noch nicht geklärt";
// Expected for besondere "Ja" unless rechtsgrundlage cites the article in the exact spelling "Art.
// 9" or "Art. 10", anywhere in the text.
const std::string ART9 = "Besondere Datenkategorien: Rechtsgrundlage nach Art. 9 Abs. 2 bzw. Art. 10 fehlt";
const std::string BEISPIEL = "Beispieleintrag noch nicht an den Kunden angepasst";
// Expected when toms is nothing but the bare reference to the general measures while besondere is
// "Ja" or dsfa is "Ja" or "Prüfen".
const std::string RISIKO =
    "Höheres Risiko: zusätzlich zu den allgemeinen TOMs die besonderen Maßnahmen dieser Verarbeitung angeben";
// Can appear only when the caller passes a set of activities with active contracts; with nullptr
// the rule is skipped.
const std::string AVV =
    "Auftragsverarbeiter: kein aktiver AV-Vertrag (Art. 28 DSGVO) im Register verknüpft (Menü „AV-Verträge“)";

const Datensatz VERANTWORTLICHER = {{"id", "1"}, {"name", "Firma"}, {"rolle", "Verantwortlicher"}};
// The role has to match in letter case too: a lower-case "auftragsverarbeiter" gets the
// controller's rules.
const Datensatz AUFTRAGSVERARBEITER = {{"id", "1"}, {"name", "Firma"}, {"rolle", "Auftragsverarbeiter"}};

// An activity with only its name, as the editor's defaults leave it.
Datensatz nackt() {
  // The text fields are absent here rather than blank, so these tests also cover missing keys. The
  // id matters to the contract rule, which looks it up in the set of active contracts.
  return {{"id", "7"},           {"bezeichnung", "Kundenverwaltung"},
          {"besondere", "Nein"}, {"dsfa", "Prüfen"},
          {"av_vertrag", "–"},   {"automatisiert", "–"},
          {"status", "Entwurf"}};
}

// An activity that passes rules 1 to 5 for a controller.
Datensatz vollstaendig() {
  Datensatz e = nackt();
  // These six fields answer the first six of the eight gaps a bare activity has for a controller;
  // toms and dsfa below answer the other two.
  for (const char* key : {"zweck", "betroffene", "datenkategorien", "empfaenger", "drittland", "loeschfrist"})
    e[key] = "angegeben";
  // The bare reference is enough while besondere and dsfa are both "Nein". A test that raises
  // either of them gets RISIKO as well unless it also replaces this text.
  e["toms"] = "Siehe allgemeine TOMs (Anhang)";
  e["dsfa"] = "Nein";
  return e;
}

// Takes the record by value, so the caller's copy stays as it was and each case starts from the
// same base. A key already present is overwritten, a new one is added.
Datensatz mit(Datensatz e, std::initializer_list<std::pair<const char*, const char*>> werte) {
  for (const auto& [k, v] : werte) e[k] = v;
  return e;
}

TEST(Stammdaten, FehlendeInReihenfolge) {
  struct Fall {
    Datensatz m;
    Liste erwartet;
  };
  const Fall FAELLE[] = {
      {{}, {"Name", "Anschrift", "Kontaktdaten"}},
      {{{"name", "A"}, {"anschrift", " \t"}, {"kontakt", "\n"}}, {"Anschrift", "Kontaktdaten"}},
      {{{"name", "A"}, {"anschrift", "B"}, {"kontakt", "C"}}, {}},
      // dsb and vertreter are never demanded
      {{{"name", " "}, {"anschrift", "B"}, {"kontakt", "C"}, {"dsb", ""}, {"vertreter", ""}}, {"Name"}},
  };
  // Comparing whole lists checks the order of the gaps as well as their content, and an unexpected
  // extra gap fails too.
  for (const auto& f : FAELLE) EXPECT_EQ(luecken_mandant(f.m), f.erwartet);
}

TEST(Luecken, NackteVerarbeitungEinesVerantwortlichen) {
  const Liste ERWARTET = {"Zweck der Verarbeitung",
                          "Kategorien betroffener Personen",
                          "Kategorien personenbezogener Daten",
                          "Kategorien von Empfängern",
                          "Übermittlung in Drittländer",
                          "Löschfristen",
                          "Technische und organisatorische Maßnahmen (TOMs)",
                          DSFA_OFFEN};
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, nackt(), nullptr), ERWARTET);
  // An empty set is not the same as nullptr: it turns the contract rule on and says no activity
  // has an active contract. The result stays the same because no processor is named and av_vertrag
  // is "–".
  const std::set<std::int64_t> keine;
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, nackt(), &keine), ERWARTET);
  // An empty or unknown role is treated as the controller.
  EXPECT_EQ(luecken_eintrag({}, nackt(), nullptr), ERWARTET);
  EXPECT_EQ(luecken_eintrag({{"rolle", "auftragsverarbeiter"}}, nackt(), nullptr), ERWARTET);
}

TEST(Luecken, NackteVerarbeitungEinesAuftragsverarbeiters) {
  // A processor's record is not asked for purpose, data subjects, data categories, recipients or
  // deletion periods, so with a client named three of the eight gaps remain.
  Datensatz e = mit(nackt(), {{"auftraggeber", "Kunde GmbH, Wien"}});
  EXPECT_EQ(
      luecken_eintrag(AUFTRAGSVERARBEITER, e, nullptr),
      (Liste{"Übermittlung in Drittländer", "Technische und organisatorische Maßnahmen (TOMs)", DSFA_OFFEN}));
  // Without the client one gap is added, and it comes first in the list.
  EXPECT_EQ(luecken_eintrag(AUFTRAGSVERARBEITER, nackt(), nullptr),
            (Liste{"Auftraggeber (nur bei Rolle Auftragsverarbeiter)", "Übermittlung in Drittländer",
                   "Technische und organisatorische Maßnahmen (TOMs)", DSFA_OFFEN}));
  // For a controller, auftraggeber is never asked for.
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, vollstaendig(), nullptr), Liste{});
}

TEST(Luecken, AlleRegelnInIhrerReihenfolge) {
  // Each change breaks one rule: the blank purpose, special data with only Art. 6 as its basis,
  // the open dsfa, the example note, and a named processor without a contract. RISIKO needs no
  // change of its own, since toms still holds the bare reference.
  Datensatz e = mit(vollstaendig(), {{"zweck", "  "},
                                     {"besondere", "Ja"},
                                     {"dsfa", "Prüfen"},
                                     {"rechtsgrundlage", "Art. 6 Abs. 1 lit. b"},
                                     {"notizen", "alter Beispieleintrag"},
                                     {"auftragsverarbeiter", "Hosting"}});
  const std::set<std::int64_t> keine;
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, e, &keine),
            (Liste{"Zweck der Verarbeitung", ART9, DSFA_OFFEN, BEISPIEL, RISIKO, AVV}));
  // Without the contract set the last rule is skipped.
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, e, nullptr),
            (Liste{"Zweck der Verarbeitung", ART9, DSFA_OFFEN, BEISPIEL, RISIKO}));
}

TEST(Luecken, BesondereKategorienUndRisiko) {
  struct Fall {
    const char* besondere;
    const char* dsfa;
    const char* rechtsgrundlage;
    const char* toms;
    Liste erwartet;
  };
  // The first rows vary the legal basis under their own measures, the later ones vary toms.
  // "Prüfen" in besondere triggers neither ART9 nor RISIKO, whereas "Prüfen" in dsfa counts as a
  // higher risk. The last row shows that the reference is matched by letter case.
  const Fall FAELLE[] = {
      {"Ja",
       "Nein",
       "Art. 6 Abs. 1 lit. b, lit. c; für Gesundheitsdaten (z. B. Krankenstand) Art. 9 Abs. 2 lit. b",
       "eigene Maßnahmen",
       {}},
      {"Ja", "Nein", "Art. 10 DSGVO", "eigene Maßnahmen", {}},
      {"Ja", "Nein", "Art.9 Abs. 2 lit. b", "eigene Maßnahmen", {ART9}},
      {"Ja", "Nein", "art. 9 Abs. 2", "eigene Maßnahmen", {ART9}},
      {"Ja", "Nein", "", "eigene Maßnahmen", {ART9}},
      {"Prüfen", "Nein", "", "eigene Maßnahmen", {}},
      {"Nein", "Nein", "", "eigene Maßnahmen", {}},
      // the bare TOM reference, even with surrounding blanks, with a higher risk
      {"Nein", "Ja", "", "  Siehe allgemeine TOMs (Anhang) \n", {RISIKO}},
      {"Nein", "Prüfen", "", "Siehe allgemeine TOMs (Anhang)", {DSFA_OFFEN, RISIKO}},
      {"Ja", "Nein", "Art. 9 Abs. 2 lit. h", "Siehe allgemeine TOMs (Anhang)", {RISIKO}},
      {"Nein", "Ja", "", "Siehe allgemeine TOMs (Anhang); zusätzlich Zugriff nur für die Buchhaltung", {}},
      {"Nein", "Nein", "", "Siehe allgemeine TOMs (Anhang)", {}},
      {"Prüfen", "Nein", "", "Siehe allgemeine TOMs (Anhang)", {}},
      {"Nein", "Ja", "", "siehe allgemeine TOMs (Anhang)", {}},
  };
  for (const auto& f : FAELLE) {
    // The other fields are filled in, so a reported gap can come only from these four values.
    Datensatz e = mit(vollstaendig(), {{"besondere", f.besondere},
                                       {"dsfa", f.dsfa},
                                       {"rechtsgrundlage", f.rechtsgrundlage},
                                       {"toms", f.toms}});
    EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, e, nullptr), f.erwartet)
        << f.besondere << " / " << f.dsfa << " / " << f.rechtsgrundlage << " / " << f.toms;
  }
}

TEST(Luecken, StatusAendertRegelnEinsBisFuenfNicht) {
  for (const char* status : {"Entwurf", "Aktiv", "Archiviert"}) {
    // The bare activity brings eight gaps, and the named processor with an empty contract set adds
    // a ninth unless the status exempts it.
    Datensatz e = mit(nackt(), {{"status", status}, {"auftragsverarbeiter", "Hosting"}});
    const std::set<std::int64_t> keine;
    auto l = luecken_eintrag(VERANTWORTLICHER, e, &keine);
    // Stops the test here if the list is too short, because l[7] below would read past its end.
    ASSERT_GE(l.size(), 8u) << status;
    EXPECT_EQ(l[0], "Zweck der Verarbeitung") << status;
    EXPECT_EQ(l[7], DSFA_OFFEN) << status;
    // Only the archived activity is exempt from the contract rule.
    EXPECT_EQ(l.size(), std::string(status) == "Archiviert" ? 8u : 9u) << status;
  }
}

TEST(AvvFehlt, NachTabelle) {
  // Holds ids of activities, not of contracts.
  const std::set<std::int64_t> aktiv = {7, 12};
  struct Fall {
    // Kept as text so that the table can hold ids that are no number: "x7" must not be taken for
    // the linked activity 7.
    const char* id;
    const char* status;
    const char* auftragsverarbeiter;
    const char* av_vertrag;
    bool fehlt;
  };
  // A contract is needed when a processor is named or av_vertrag is "Nein". The archived status,
  // "Nicht erforderlich" or an id in the set lifts that need; the row with id 7 shows the link
  // outweighing "Nein".
  const Fall FAELLE[] = {
      {"3", "Aktiv", "Hosting GmbH", "–", true},
      {"3", "Aktiv", "Hosting GmbH", "Ja", true},  // "Ja" does not replace a linked contract
      {"3", "Entwurf", "Hosting GmbH", "–", true},
      {"3", "Archiviert", "Hosting GmbH", "–", false},
      {"3", "Archiviert", "", "Nein", false},
      {"3", "Aktiv", "Hosting GmbH", "Nicht erforderlich", false},
      {"3", "Aktiv", "", "Nein", true},  // "Nein" asks for a contract without a named processor
      {"3", "Aktiv", "", "–", false},
      {"3", "Aktiv", " \n ", "Ja", false},
      {"7", "Aktiv", "Hosting GmbH", "Nein", false},  // linked to an active contract
      {"12", "Aktiv", "Hosting GmbH", "–", false},
      {"", "Aktiv", "Hosting GmbH", "–", true},  // not saved yet, so not linked
      {"x7", "Aktiv", "Hosting GmbH", "–", true},
  };
  for (const auto& f : FAELLE) {
    Datensatz e = {{"id", f.id},
                   {"status", f.status},
                   {"auftragsverarbeiter", f.auftragsverarbeiter},
                   {"av_vertrag", f.av_vertrag}};
    EXPECT_EQ(avv_fehlt(e, aktiv), f.fehlt)
        << f.id << " " << f.status << " " << f.auftragsverarbeiter << " " << f.av_vertrag;
  }
}

TEST(AvvFehlt, NurGekuendigterVertragZaehltNicht) {
  // Activity 5 is linked only to a terminated contract, so the set of
  // activities with an active contract does not hold it.
  const std::set<std::int64_t> aktiv = {4, 6};
  // Starting from the complete record leaves the contract as the single possible gap, so the list
  // below must hold AVV alone.
  Datensatz e = mit(vollstaendig(), {{"id", "5"}, {"auftragsverarbeiter", "Cloud-Dienst"}});
  EXPECT_TRUE(avv_fehlt(e, aktiv));
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, e, &aktiv), Liste{AVV});
  // Nothing but the id changes, from 5 to 6, which is in the set; the gap must vanish on that
  // account.
  e["id"] = "6";
  EXPECT_EQ(luecken_eintrag(VERANTWORTLICHER, e, &aktiv), Liste{});
}

TEST(Faellig, GegenFestenTag) {
  // A fixed day keeps the table independent of the clock. The limit lies between 365 days, not yet
  // due, and 366 days, due.
  const Tag HEUTE = {2025, 3, 1};
  struct Fall {
    const char* status;
    const char* letzte_pruefung;
    bool faellig;
  };
  // For an active record, a date that is empty, unreadable, impossible such as 30 February, or
  // preceded by a blank counts as no review and makes it due. Other statuses, including lower-case
  // "aktiv", are not due whatever the date.
  const Fall FAELLE[] = {
      {"Aktiv", "2024-03-01", false},  // exactly 365 days ago
      {"Aktiv", "2024-02-29", true},   // 366 days ago
      {"Aktiv", "20240301", false},
      {"Aktiv", "2024-W09-5", false},  // = 2024-03-01
      {"Aktiv", "2024-W09-4", true},   // = 2024-02-29
      {"Aktiv", "2025-03-01", false},
      {"Aktiv", "2026-01-01", false},  // in the future
      {"Aktiv", "", true},
      {"Aktiv", "bald", true},
      {"Aktiv", "2025-02-30", true},
      {"Aktiv", " 2025-02-01", true},
      {"Entwurf", "", false},
      {"Entwurf", "2020-01-01", false},
      {"Archiviert", "", false},
      {"aktiv", "", false},
      {"", "", false},
  };
  for (const auto& f : FAELLE) {
    Datensatz e = {{"status", f.status}, {"letzte_pruefung", f.letzte_pruefung}};
    EXPECT_EQ(is_faellig(e, HEUTE), f.faellig) << f.status << " " << f.letzte_pruefung;
  }
  // Across a non-leap year: 2023-03-01 is 365 days before 2024-02-29.
  EXPECT_FALSE(is_faellig({{"status", "Aktiv"}, {"letzte_pruefung", "2023-03-01"}}, Tag{2024, 2, 29}));
  // One day earlier makes it 366 days, because 28 February 2023 to 28 February 2024 is already
  // 365.
  EXPECT_TRUE(is_faellig({{"status", "Aktiv"}, {"letzte_pruefung", "2023-02-28"}}, Tag{2024, 2, 29}));
}

TEST(Faellig, GegenHeute) {
  // Without a day argument the check uses the current date. An empty review date gives the same
  // answer on whatever day the test runs, so the status alone decides here.
  Datensatz e = {{"status", "Entwurf"}, {"letzte_pruefung", ""}};
  EXPECT_FALSE(is_faellig(e));
  e["status"] = "Aktiv";
  EXPECT_TRUE(is_faellig(e));
  // Should midnight pass between this line and the check, the review is one day old and still far
  // within the limit.
  e["letzte_pruefung"] = iso_tag(heute());
  EXPECT_FALSE(is_faellig(e));
}

}  // namespace
