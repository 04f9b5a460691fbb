// Starter examples over HTTP: the button on the company page, adding the
// missing examples with their numbers and history, pressing again, renamed
// examples, a database error half-way and concurrent presses.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "register/katalog.h"
#include "register/starter.h"
#include "register/starter_daten.h"
#include "starter_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The attribute is matched as a whole with its quotes, so the page has to send the dash and the
// umlauts as plain UTF-8 and not as HTML entities.
const char* const TOOLTIP = "title=\"Richtwerte – müssen an den Kunden angepasst werden\"";

// Uses EXPECT_ and an early return because gtest's ASSERT_ macros work only in functions returning
// void. Without an answer the caller gets an empty page, in which starter_knopf finds no form; the
// failure is already recorded by then, so a test expecting "" cannot pass by accident.
std::string seite_von(Browser& b, std::int64_t mid) {
  auto r = b.get("/mandant/" + std::to_string(mid));
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_EQ(r->status, 200);
  return r->body;
}

// The starter form of the page: its caption, or "" when there is none.
std::string starter_knopf(const std::string& body, std::int64_t mid) {
  auto p = body.find("action=\"/mandant/" + std::to_string(mid) + "/starter\"");
  if (p == std::string::npos) return "";
  // The search for the button starts at the form's action and the cut stops before its closing
  // tag, so the tooltip and the class must belong to this form and not to another button on the
  // page.
  auto knopf = body.find("<button", p);
  auto ende = body.find("</form>", p);
  std::string form = body.substr(knopf, ende - knopf);
  EXPECT_NE(form.find(TOOLTIP), std::string::npos) << form;
  EXPECT_NE(form.find("class=\"secondary\""), std::string::npos) << form;
  // The first '>' closes the opening button tag, and the caption is what follows up to the closing
  // tag. A '>' inside an attribute value would cut it too early.
  auto a = form.find('>') + 1;
  return form.substr(a, form.find("</button>") - a);
}

// A failed ASSERT_ leaves only this helper and the calling test continues, so the tests check the
// stored rows themselves afterwards. The redirect to the company page is expected on each press,
// even when there was nothing left to add.
void starter_druecken(Browser& b, std::int64_t mid) {
  auto r = b.post("/mandant/" + std::to_string(mid) + "/starter", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302) << r->body;
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/" + std::to_string(mid));
}

// Joins each history row of one activity into a single string, oldest first, such as
// "angelegt/admin/1", so that a test can compare the number, order and content of the entries in
// one step.
std::vector<std::string> historie(TestServer& s, const std::string& vid) {
  auto con = s.db();
  std::vector<std::string> r;
  for (const auto& z :
       con.abfragen("SELECT aktion, benutzer, mandant_id FROM historie WHERE verarbeitung_id = ? "
                    "ORDER BY id",
                    {vid}))
    r.push_back(z.text("aktion") + "/" + z.text("benutzer") + "/" + z.text("mandant_id"));
  return r;
}

// Counts the rows of all companies together. SQL cannot bind a table name to a ? placeholder,
// which is why it is concatenated.
size_t anzahl(TestServer& s, const std::string& tabelle) {
  auto con = s.db();
  // The table name is one of the test's constants.
  return static_cast<size_t>(con.eine("SELECT COUNT(*) AS n FROM " + tabelle)->zahl("n"));
}

}  // namespace

TEST(StarterKnopf, LeeresUnternehmenBekommtAlleVierAlsEntwurf) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  // A company without activities gets a caption without a number; once it has some, the caption
  // names how many examples are missing.
  EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "Typische Beispieleinträge anlegen");

  starter_druecken(b, mid);
  auto e = eintraege_lesen(s, mid);
  ASSERT_EQ(e.size(), STARTER.size());
  const char* NUMMERN[] = {"V-001", "V-002", "V-003", "V-004"};
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    // starter_datensatz leaves "nr" empty because the number depends on the company, so it is
    // filled in here before all catalogue fields are compared.
    Datensatz erwartet = starter_datensatz(i);
    erwartet["nr"] = NUMMERN[i];
    for (const auto& key : FIELD_KEYS) EXPECT_EQ(wert(e[i], key), wert(erwartet, key)) << key;
    EXPECT_EQ(wert(e[i], "status"), "Entwurf");
    EXPECT_EQ(wert(e[i], "letzte_pruefung"), "");
    // Comparing the whole list also proves that there is exactly one entry for each example.
    EXPECT_EQ(historie(s, wert(e[i], "id")),
              std::vector<std::string>{"angelegt/admin/" + std::to_string(mid)});
  }
  // Nothing is missing any more: the button is gone.
  EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "");
}

TEST(StarterKnopf, ErgaenztNurFehlendeNachDerHoechstenNummer) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  // Three entries set up the case: V-007 is the highest number, V-002 already bears the name of
  // the example at index 2, and X-99 has a different prefix. One of four examples is present, so
  // three are missing, and numbering continues at V-008; the 99 does not count.
  eintrag_anlegen(s, mid, {{"nr", "V-007"}, {"bezeichnung", "Newsletter"}});
  eintrag_anlegen(s, mid, {{"nr", "V-002"}, {"bezeichnung", "Website und Kontaktformular"}});
  eintrag_anlegen(s, mid, {{"nr", "X-99"}, {"bezeichnung", "Zutrittskontrolle"}});
  // Another company's activities neither count as present nor raise the numbers.
  auto andere = firma_anlegen(s);
  // If this row leaked into the first company, only two examples would be missing there and the
  // numbers would start at V-051.
  eintrag_anlegen(s, andere, {{"nr", "V-050"}, {"bezeichnung", "Personalverwaltung und Lohnverrechnung"}});

  EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "Weitere Beispieleinträge ergänzen (3)");
  starter_druecken(b, mid);
  auto e = eintraege_lesen(s, mid);
  ASSERT_EQ(e.size(), 6u);
  // Each pair is the expected number and the index into STARTER. Index 2 is left out because that
  // name exists already, and the gap between V-002 and V-007 is not filled.
  const std::pair<const char*, size_t> NEU[] = {{"V-008", 0}, {"V-009", 1}, {"V-010", 3}};
  for (size_t k = 0; k < 3; ++k) {
    // The new rows follow the three created above, hence the offset of 3.
    EXPECT_EQ(wert(e[3 + k], "nr"), NEU[k].first);
    EXPECT_EQ(wert(e[3 + k], "bezeichnung"), beispiel_bezeichnung(NEU[k].second));
  }
  EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "");
  // The other company still lacks three examples: the press added nothing to it.
  EXPECT_EQ(starter_knopf(seite_von(b, andere), andere), "Weitere Beispieleinträge ergänzen (3)");

  // Pressing again adds nothing and writes no history.
  size_t historie_vorher = anzahl(s, "historie");
  starter_druecken(b, mid);
  EXPECT_EQ(eintraege_lesen(s, mid).size(), 6u);
  EXPECT_EQ(anzahl(s, "historie"), historie_vorher);
}

TEST(StarterKnopf, UmbenanntesBeispielWirdWiederAngeboten) {
  // Exact, case-sensitive comparison: one character differs, the example is missing.
  const std::pair<const char*, const char*> FAELLE[] = {
      {"Website und Kontaktformular", "Website und Kontaktformular."},
      {"Website und Kontaktformular", "website und Kontaktformular"},
      {"Website und Kontaktformular", "Website und Kontaktformular "},
      {"Videoüberwachung (Bildverarbeitung)", "Videoüberwachung (Bildverarbeitung"},
      {"Videoüberwachung (Bildverarbeitung)", "VIDEOÜBERWACHUNG (BILDVERARBEITUNG)"},
  };
  // Each case gets its own server, so the entries and numbers of one case cannot change the count
  // or the V-005 expected in the next.
  for (const auto& [alt, neu] : FAELLE) {
    SCOPED_TRACE(neu);
    TestServer s;
    auto b = s.angemeldet();
    auto mid = firma_anlegen(s);
    starter_druecken(b, mid);
    {
      auto con = s.db();
      con.ausfuehren("UPDATE verarbeitung SET bezeichnung = ? WHERE bezeichnung = ?", {neu, alt});
      // The server handles the next request on its own connection and would not see the new name
      // without this commit.
      con.commit();
    }
    EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "Weitere Beispieleinträge ergänzen (1)");
    starter_druecken(b, mid);
    auto e = eintraege_lesen(s, mid);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(wert(e[4], "bezeichnung"), alt);
    // The renamed row keeps its old number, so V-004 is still the highest and the restored example
    // gets V-005 rather than the number it had before.
    EXPECT_EQ(wert(e[4], "nr"), "V-005");
    EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "");
  }
}

TEST(StarterKnopf, GeloeschtesBeispielWirdWiederAngeboten) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  starter_druecken(b, mid);
  auto e = eintraege_lesen(s, mid);
  // Deletes V-004, the last of the four. The highest number left is V-003, unlike after a rename,
  // where the row and its number remain.
  auto r = b.post("/v/" + wert(e[3], "id") + "/loeschen", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "Weitere Beispieleinträge ergänzen (1)");
  starter_druecken(b, mid);
  e = eintraege_lesen(s, mid);
  ASSERT_EQ(e.size(), 4u);
  // The deleted highest number is handed out again.
  EXPECT_EQ(wert(e[3], "nr"), "V-004");
  EXPECT_EQ(wert(e[3], "bezeichnung"), beispiel_bezeichnung(3));
}

TEST(StarterKnopf, DatenbankfehlerBehaeltDieSchonGespeicherten) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  {
    auto con = s.db();
    // The trigger lives in the database and so also hits the server's inserts. It rejects only the
    // third example by its name; the two before it are stored by then.
    con.skript(
        "CREATE TRIGGER kaputt BEFORE INSERT ON verarbeitung WHEN NEW.bezeichnung = 'Website und "
        "Kontaktformular' BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
  }
  auto r = b.post("/mandant/" + std::to_string(mid) + "/starter", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_NE(r->body.find("Datenbankfehler"), std::string::npos);
  auto e = eintraege_lesen(s, mid);
  // Two rows show that each example is saved on its own: one transaction around all four would
  // have left none. The fourth, which the trigger would let through, is missing too, so the run
  // stops at the first error.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(wert(e[0], "bezeichnung"), beispiel_bezeichnung(0));
  EXPECT_EQ(wert(e[1], "bezeichnung"), beispiel_bezeichnung(1));
  // Each saved example has its own entry; the failed one left none behind.
  EXPECT_EQ(anzahl(s, "historie"), 2u);

  {
    auto con = s.db();
    con.skript("DROP TRIGGER kaputt");
  }
  EXPECT_EQ(starter_knopf(seite_von(b, mid), mid), "Weitere Beispieleinträge ergänzen (2)");
  starter_druecken(b, mid);
  e = eintraege_lesen(s, mid);
  ASSERT_EQ(e.size(), 4u);
  // The failed insert used up no number, so the third example still becomes V-003.
  EXPECT_EQ(wert(e[2], "nr"), "V-003");
  EXPECT_EQ(wert(e[2], "bezeichnung"), beispiel_bezeichnung(2));
  EXPECT_EQ(wert(e[3], "nr"), "V-004");
  EXPECT_EQ(anzahl(s, "historie"), 4u);
}

TEST(StarterKnopf, GleichzeitigesDrueckenLegtJedesBeispielEinmalAn) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread writes to its own element
  // without a lock.
  std::vector<int> status(6, 0);
  for (size_t t = 0; t < status.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread uses its own client and takes over the cookies of the one login, so six
      // requests of the same session can overlap.
      Browser eigener(s.port());
      eigener.cookies = b.cookies;
      auto r = eigener.post("/mandant/" + std::to_string(mid) + "/starter", {});
      // A missing answer is noted as -1 and checked after the join, which keeps the assertions on
      // the main thread.
      status[t] = r ? r->status : -1;
    });
  for (auto& t : threads) t.join();
  // Requests that find nothing left to add are redirected like the one that adds the examples.
  for (int st : status) EXPECT_EQ(st, 302);
  auto e = eintraege_lesen(s, mid);
  // If looking for missing examples and inserting them could interleave between requests, two of
  // them would find the same example missing, and names or numbers would appear twice.
  ASSERT_EQ(e.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(wert(e[i], "bezeichnung"), beispiel_bezeichnung(i));
    EXPECT_EQ(wert(e[i], "nr"), "V-00" + std::to_string(i + 1));
  }
  EXPECT_EQ(anzahl(s, "historie"), 4u);
}

TEST(StarterKnopf, AuftragsverarbeiterBekommtSieOhnePruefungDesEditors) {
  // The editor would refuse an empty auftraggeber; the examples are stored anyway.
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s, "Auftragsverarbeiter");
  starter_druecken(b, mid);
  auto e = eintraege_lesen(s, mid);
  ASSERT_EQ(e.size(), 4u);
  for (const auto& d : e) EXPECT_EQ(wert(d, "auftraggeber"), "");
}

TEST(StarterKnopf, UnbekanntesUnternehmenUndFalscheMethode) {
  TestServer s;
  auto b = s.angemeldet();
  auto mid = firma_anlegen(s);
  // Only one company exists, so mid + 1 is an id that is not taken; the other two paths hold no
  // usable id at all.
  const std::pair<std::string, int> FAELLE[] = {
      {"/mandant/" + std::to_string(mid + 1) + "/starter", 404},
      {"/mandant/abc/starter", 404},
      {"/mandant/-1/starter", 404},
  };
  for (const auto& [pfad, erwartet] : FAELLE) {
    auto r = b.post(pfad, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, erwartet) << pfad;
  }
  // The path exists but accepts only POST, hence 405 and not 404.
  auto r = b.get("/mandant/" + std::to_string(mid) + "/starter");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(anzahl(s, "verarbeitung"), 0u);

  // Signed out: nothing is added.
  Browser fremd = s.browser();
  r = fremd.post("/mandant/" + std::to_string(mid) + "/starter", {});
  ASSERT_TRUE(r);
  // rfind with position 0 tests for a prefix, so parameters may follow "/login".
  EXPECT_EQ(r->get_header_value("Location").rfind("/login", 0), 0u) << r->status;
  EXPECT_EQ(anzahl(s, "verarbeitung"), 0u);
}
