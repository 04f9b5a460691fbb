// The register's data layer: the form rules, the review due date, the order
// of the contract overview with its links, and the link replacement.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "annexes/avv.h"
#include "test_avv_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

// Calls the register's functions directly, without a browser or a page between test and result.
// The form and due-date rules are run as tables of cases on plain values, with a fixed day
// standing in for today. The overview and link tests store companies, activities and contracts in
// a TestServer's database first and then work on a connection of their own. That split matters for
// avv_verknuepfen, which leaves the commit to its caller.
TEST(AvvDaten, KatalogSteuertSpaltenUndPflichtfeld) {
  ASSERT_EQ(AVV_KEYS, (std::vector<std::string>{"dienstleister", "leistung", "vertrag_vom", "ablage",
                                                "drittland", "naechste_pruefung", "status", "notizen"}));
  // Every key is a column of the table, so the writers' column lists are valid.
  TestServer s;
  auto con = s.db();
  std::set<std::string> spalten;
  for (const auto& z : con.abfragen("PRAGMA table_info(avv)")) spalten.insert(z.text("name"));
  for (const auto& key : AVV_KEYS) EXPECT_TRUE(spalten.count(key)) << key;
  for (const auto& f : AVV_FELDER) EXPECT_EQ(f.required, f.key == "dienstleister") << f.key;
  // The fixed positions follow the key order asserted at the start: index 6 is "status" and index
  // 3 is "ablage". A reordered catalogue has to be followed here.
  EXPECT_EQ(AVV_FELDER[6].options, AVV_STATUS);
  // The start of the example path is compared over nine characters: two backslashes, the six
  // letters of "server" and one more backslash.
  EXPECT_EQ(AVV_FELDER[3].beispiel.substr(0, 9), "\\\\server\\");
}

TEST(AvvDaten, FormularRegeln) {
  struct Fall {
    Datensatz eingabe;
    std::vector<std::string> fehler;
    std::string status;
  };
  // An unknown status is no error but falls back to "Aktiv", and the match is case-sensitive after
  // trimming: "gekündigt" falls back, " Gekündigt " is kept. Dates may also be written compactly
  // or as an ISO week. 2026 has a week 53 and 2025 does not, so "2026-W53" passes and "2025-W53"
  // is reported.
  const Fall faelle[] = {
      {{{"dienstleister", "  IT Huber  "}}, {}, "Aktiv"},
      {{}, {"Bitte „Dienstleister (Auftragsverarbeiter)“ angeben."}, "Aktiv"},
      {{{"dienstleister", " \t\n "}, {"status", "Gekündigt"}},
       {"Bitte „Dienstleister (Auftragsverarbeiter)“ angeben."},
       "Gekündigt"},
      {{{"dienstleister", "X"}, {"status", "gekündigt"}}, {}, "Aktiv"},
      {{{"dienstleister", "X"}, {"status", " Gekündigt "}}, {}, "Gekündigt"},
      {{{"dienstleister", "X"}, {"vertrag_vom", "2025-02-30"}},
       {"Ungültiges Datum bei „Vertrag vom“."},
       "Aktiv"},
      {{{"dienstleister", "X"}, {"vertrag_vom", "20250301"}, {"naechste_pruefung", "2026-W53"}}, {}, "Aktiv"},
      // Errors come in field order: the provider (field 1) before the dates (fields 3 and 6).
      {{{"vertrag_vom", "01.03.2025"}, {"naechste_pruefung", "2025-W53"}},
       {"Bitte „Dienstleister (Auftragsverarbeiter)“ angeben.", "Ungültiges Datum bei „Vertrag vom“.",
        "Ungültiges Datum bei „Nächste Prüfung“."},
       "Aktiv"},
  };
  for (const auto& f : faelle) {
    auto r = avv_formular(f.eingabe, {}, {});
    EXPECT_EQ(r.fehler, f.fehler) << wert(f.eingabe, "dienstleister");
    EXPECT_EQ(wert(r.werte, "status"), f.status);
    // The result carries a value for each catalogue key even when the input left it out, so
    // writers can rely on a complete set.
    EXPECT_EQ(r.werte.size(), AVV_KEYS.size());
  }
  EXPECT_EQ(wert(avv_formular(faelle[0].eingabe, {}, {}).werte, "dienstleister"), "IT Huber");
  EXPECT_EQ(wert(avv_formular({{"vertrag_vom", " 2025-03-01 "}}, {}, {}).werte, "vertrag_vom"), "2025-03-01");
}

TEST(AvvDaten, AuswahlNurZiffernDesUnternehmensSortiertEinmal) {
  const std::set<std::int64_t> eigene = {3, 7, 12};
  struct Fall {
    std::vector<std::string> werte;
    std::vector<std::int64_t> auswahl;
  };
  // The ticks come back ascending and without repeats. A text counts only when it consists of
  // digits throughout, so " 7" and "+3" are dropped rather than repaired. The overlong number is
  // skipped without spoiling the 3 beside it.
  const Fall faelle[] = {
      {{}, {}},
      {{"12", "3", "12", "7"}, {3, 7, 12}},
      {{"12a", " 7", "+3", "-3", "", "0x7", "7.0"}, {}},
      {{"99", "4"}, {}},                        // not activities of this company
      {{"007"}, {7}},                           // decimal digits, leading zeros allowed
      {{"99999999999999999999999", "3"}, {3}},  // too long for any id
  };
  for (const auto& f : faelle)
    EXPECT_EQ(avv_formular({{"dienstleister", "X"}}, f.werte, eigene).auswahl, f.auswahl);
}

TEST(AvvDaten, FaelligNurAktivMitDatumVorHeute) {
  // A Sunday, the last day of ISO week 24, which began on Monday the 9th. "2025-W24" being due
  // shows that a week counts from a day before its end.
  const Tag heute{2025, 6, 15};
  struct Fall {
    const char* status;
    const char* datum;
    bool faellig;
  };
  // The due day itself is not yet overdue. An empty or unreadable date is never due, and the
  // status has to match exactly, so "aktiv" does not count.
  const Fall faelle[] = {
      {"Aktiv", "2025-06-14", true},      {"Aktiv", "2025-06-15", false}, {"Aktiv", "2025-06-16", false},
      {"Gekündigt", "2025-06-14", false}, {"Aktiv", "", false},           {"Aktiv", "14.06.2025", false},
      {"Aktiv", "20250614", true},        {"Aktiv", "2025-W24", true},    {"aktiv", "2025-06-14", false},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(avv_faellig({{"status", f.status}, {"naechste_pruefung", f.datum}}, heute), f.faellig)
        << f.status << " " << f.datum;
}

TEST(AvvDaten, UebersichtOrdnungUndVerknuepfungen) {
  TestServer s;
  auto mid = mandant_anlegen(s, "A");
  auto fremd = mandant_anlegen(s, "B");
  auto v10 = verarbeitung_anlegen(s, mid, {{"nr", "V-010"}, {"bezeichnung", "Zehn"}});
  auto v2 = verarbeitung_anlegen(s, mid, {{"nr", "V-002"}, {"bezeichnung", "Zwei"}});
  auto ohne_nr = verarbeitung_anlegen(s, mid, {{"bezeichnung", "Ohne Nummer"}});
  auto x = verarbeitung_anlegen(s, fremd, {{"nr", "V-001"}, {"bezeichnung", "Fremd"}});
  // Stored first and sharing its name with an active contract, yet expected last: the status
  // outranks both name and age.
  auto gek = vertrag_anlegen(s, mid, {{"dienstleister", "alpha"}, {"status", "Gekündigt"}}, {v2});
  auto beta = vertrag_anlegen(s, mid, {{"dienstleister", "Beta"}}, {v10, v2, ohne_nr});
  auto alpha = vertrag_anlegen(s, mid, {{"dienstleister", "alpha"}});
  // Differs from the contract before it in upper and lower case alone. The two tie by name, and
  // the one stored earlier comes first.
  auto alpha2 = vertrag_anlegen(s, mid, {{"dienstleister", "Alpha"}}, {v10});
  // "Aaa" would lead the list if contracts of the other company got into it.
  vertrag_anlegen(s, fremd, {{"dienstleister", "Aaa"}}, {x});

  auto con = s.db();
  auto u = avv_uebersicht(con, mid);
  std::vector<std::string> ids;
  for (const auto& e : u) ids.push_back(wert(e.vertrag, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{text_id(alpha), text_id(alpha2), text_id(beta), text_id(gek)}));
  ASSERT_EQ(u.size(), 4u);
  EXPECT_TRUE(u[0].verarbeitungen.empty());
  EXPECT_EQ(u[1].verarbeitungen, (std::vector<AvvVerarbeitung>{{v10, "V-010", "Zehn"}}));
  // Sorted by nr as text: the empty one, then "V-002", then "V-010". The activities were stored
  // and linked with V-010 first, so neither the ids nor the link order can produce this result.
  const std::vector<AvvVerarbeitung> beta_links = {
      {ohne_nr, "", "Ohne Nummer"}, {v2, "V-002", "Zwei"}, {v10, "V-010", "Zehn"}};
  EXPECT_EQ(u[2].verarbeitungen, beta_links);
  EXPECT_EQ(u[3].verarbeitungen, (std::vector<AvvVerarbeitung>{{v2, "V-002", "Zwei"}}));
  EXPECT_EQ(wert(u[3].vertrag, "status"), "Gekündigt");
  // The overview carries the same lists that each contract gives on its own.
  for (const auto& e : u) EXPECT_EQ(e.verarbeitungen, avv_verknuepft(con, std::stoll(wert(e.vertrag, "id"))));
  EXPECT_EQ(avv_liste(con, fremd).size(), 1u);
}

TEST(AvvDaten, VerknuepfenErsetztAlleLinksImLaufendenVorgang) {
  TestServer s;
  auto mid = mandant_anlegen(s, "A");
  auto a = verarbeitung_anlegen(s, mid, {{"bezeichnung", "A"}});
  auto b = verarbeitung_anlegen(s, mid, {{"bezeichnung", "B"}});
  auto c = verarbeitung_anlegen(s, mid, {{"bezeichnung", "C"}});
  auto id = vertrag_anlegen(s, mid, {{"dienstleister", "X"}}, {a, b});
  auto anderer = vertrag_anlegen(s, mid, {{"dienstleister", "Y"}}, {a});
  {
    auto con = s.db();
    // The repeated c must give one link, not two.
    avv_verknuepfen(con, id, {c, b, c});
    // Not committed: closing the connection rolls the replacement back.
  }
  EXPECT_EQ(links_von(s, id), (std::vector<std::int64_t>{a, b}));
  {
    auto con = s.db();
    avv_verknuepfen(con, id, {c, b, c});
    con.commit();
  }
  EXPECT_EQ(links_von(s, id), (std::vector<std::int64_t>{b, c}));
  // This contract shares activity a with the changed one and keeps it, so the replacement is
  // limited to the given contract.
  EXPECT_EQ(links_von(s, anderer), (std::vector<std::int64_t>{a}));
  {
    auto con = s.db();
    // An empty list is a valid replacement and means that no link remains.
    avv_verknuepfen(con, id, {});
    con.commit();
  }
  EXPECT_TRUE(links_von(s, id).empty());
}
