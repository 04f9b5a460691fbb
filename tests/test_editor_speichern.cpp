// Saving the entry form: validation, corrections, the form shown again with
// the user's input, and the warning about a concurrent edit.
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The three messages are compared as whole strings and in the order the form prints them, so a
// changed word or a swapped check on the server breaks the tests below.
const char* BEZEICHNUNG_FEHLT = "Bitte eine Bezeichnung angeben.";
const char* AUFTRAGGEBER_FEHLT =
    "Als Auftragsverarbeiter bitte den Auftraggeber (Verantwortlichen) mit Kontaktdaten angeben (Art. 30 Abs. 2 "
    "lit. a).";
const char* DATUM_FALSCH = "Ungültiges Datum bei „Zuletzt geprüft am“.";

// Sorting by id puts the highest id last. NeuerEintragPrueftUndKorrigiert relies on that when it
// takes the last element as the row just saved.
std::vector<std::int64_t> ids(TestServer& s) {
  std::vector<std::int64_t> r;
  auto con = s.db();
  for (const auto& z : con.abfragen("SELECT id FROM verarbeitung ORDER BY id")) r.push_back(z.zahl("id"));
  return r;
}

}  // namespace

// Each case posts one form. A case without messages must redirect and add a single row; a case
// with messages must answer 200, list them in order and leave the table's ids as they were.
TEST(EditorSpeichern, NeuerEintragPrueftUndKorrigiert) {
  struct Fall {
    std::string rolle;
    httplib::Params form;
    std::vector<std::string> meldungen;  // empty: saved
    Felder gespeichert;                  // checked columns of the saved row
  };
  // Values outside a choice list fall back to the default: "ja" in lower case is stored as "Nein",
  // and a plain hyphen for av_vertrag becomes the dash "–". Text is trimmed only at its ends, so
  // the line break inside zweck survives. Dates may be written 20250301 or 2025-03-01 and are
  // stored in the form typed, while 2025-02-30 has the right shape but names no real day and is
  // refused.
  const std::vector<Fall> faelle = {
      {"Verantwortlicher",
       {{"bezeichnung", "Kundenverwaltung"}},
       {},
       {{"bezeichnung", "Kundenverwaltung"}, {"zweck", ""}, {"nr", ""}, {"besondere", "Nein"}, {"dsfa", "Nein"},
        {"status", "Entwurf"}, {"av_vertrag", "–"}, {"automatisiert", "–"}, {"letzte_pruefung", ""}}},
      {"Auftragsverarbeiter", {{"zweck", "x"}}, {BEZEICHNUNG_FEHLT, AUFTRAGGEBER_FEHLT}, {}},
      {"Auftragsverarbeiter", {{"bezeichnung", "Lohn"}, {"auftraggeber", "  "}}, {AUFTRAGGEBER_FEHLT}, {}},
      {"Auftragsverarbeiter",
       {{"bezeichnung", "Lohn"}, {"auftraggeber", "Kunde AG, Wien"}},
       {},
       {{"auftraggeber", "Kunde AG, Wien"}}},
      {"Verantwortlicher", {{"bezeichnung", "  "}}, {BEZEICHNUNG_FEHLT}, {}},
      {"Verantwortlicher",
       {{"bezeichnung", "Lohn"}, {"letzte_pruefung", "20250301"}},
       {},
       {{"letzte_pruefung", "20250301"}}},
      {"Verantwortlicher", {{"bezeichnung", "Lohn"}, {"letzte_pruefung", "01.03.2025"}}, {DATUM_FALSCH}, {}},
      {"Verantwortlicher",
       {{"bezeichnung", "Lohn"}, {"letzte_pruefung", " 2025-03-01 "}},
       {},
       {{"letzte_pruefung", "2025-03-01"}}},
      {"Verantwortlicher", {{"letzte_pruefung", "2025-02-30"}}, {BEZEICHNUNG_FEHLT, DATUM_FALSCH}, {}},
      {"Verantwortlicher",
       {{"bezeichnung", "Lohn"}, {"status", "Gelöscht"}, {"dsfa", "ja"}, {"av_vertrag", "-"}, {"besondere", "Ja"}},
       {},
       {{"status", "Entwurf"}, {"dsfa", "Nein"}, {"av_vertrag", "–"}, {"besondere", "Ja"}}},
      {"Verantwortlicher",
       {{"bezeichnung", " Lohn\n"}, {"zweck", "\n Zeile 1\nZeile 2 \n"}, {"nr", " V-7 "}, {"unbekannt", "x"}},
       {},
       {{"bezeichnung", "Lohn"}, {"zweck", "Zeile 1\nZeile 2"}, {"nr", "V-7"}}},
  };
  for (const auto& f : faelle) {
    // A new register for each case sets the role, which decides whether auftraggeber is required,
    // and keeps rows of earlier cases out of the id comparison.
    Register r(f.rolle);
    auto vorher = ids(r.s);
    auto res = r.b.post(r.neu(), f.form);
    ASSERT_TRUE(res);
    std::string fall = ::testing::PrintToString(f.form);
    if (f.meldungen.empty()) {
      ASSERT_EQ(res->status, 302) << fall;
      EXPECT_EQ(res->get_header_value("Location"), "/mandant/" + std::to_string(r.mid));
      auto nachher = ids(r.s);
      ASSERT_EQ(nachher.size(), vorher.size() + 1) << fall;
      auto zeile = *zeile_lesen(r.s, nachher.back());
      EXPECT_EQ(zeile["mandant_id"], std::to_string(r.mid));
      for (const auto& [k, v] : f.gespeichert) EXPECT_EQ(zeile[k], v) << fall << " " << k;
      // Nothing is stored as NULL: every column reads as text.
      std::string null_test = "updated IS NULL";
      // The conditions are joined with OR and not limited to the new id, so a NULL in one column
      // of one row is enough to make the query below find something.
      for (const auto& key : FIELD_KEYS) null_test += " OR " + key + " IS NULL";
      auto con = r.s.db();
      EXPECT_FALSE(con.eine("SELECT 1 FROM verarbeitung WHERE " + null_test)) << fall;
    } else {
      EXPECT_EQ(res->status, 200) << fall;
      EXPECT_EQ(meldungen(res->body), f.meldungen) << fall;
      // A refused form must not insert anything, so the list of ids has to be the same as before
      // the post.
      EXPECT_EQ(ids(r.s), vorher) << fall;
    }
  }
}

// All three errors come back together instead of one per attempt, and the page shows the cleaned
// input, so the user corrects everything in one go.
TEST(EditorSpeichern, FehlerZeigenDasFormularMitBereinigtenWertenWieder) {
  Register r("Auftragsverarbeiter");
  auto res = r.b.post(r.neu(), {{"nr", "  V-009 "},
                                {"bezeichnung", "   "},
                                {"zweck", "  Abrechnung  "},
                                {"status", "Erledigt"},
                                {"dsfa", "Ja"},
                                {"letzte_pruefung", "1.3.2025"},
                                {"herkunft", " Direkt "}});
  ASSERT_EQ(res->status, 200);
  const auto& h = res->body;
  EXPECT_EQ(meldungen(h), (std::vector<std::string>{BEZEICHNUNG_FEHLT, AUFTRAGGEBER_FEHLT, DATUM_FALSCH}));
  EXPECT_NE(h.find("<h1>Neue Verarbeitungstätigkeit</h1>"), std::string::npos);
  EXPECT_EQ(feldwert(h, "nr"), "V-009");
  EXPECT_EQ(feldwert(h, "bezeichnung"), "");
  EXPECT_EQ(feldwert(h, "zweck"), "Abrechnung");
  // "Erledigt" is no valid status, so the form already shows the default that a save would store.
  EXPECT_EQ(feldwert(h, "status"), "Entwurf");
  EXPECT_NE(element(h, "status").find("<option value=\"Entwurf\" selected>"), std::string::npos);
  EXPECT_EQ(feldwert(h, "dsfa"), "Ja");
  // besondere was not posted at all and still shows its default.
  EXPECT_EQ(feldwert(h, "besondere"), "Nein");
  // A refused date comes back as typed, so the user can see and correct it.
  EXPECT_EQ(feldwert(h, "letzte_pruefung"), "1.3.2025");
  EXPECT_EQ(feldwert(h, "herkunft"), "Direkt");
  EXPECT_EQ(feldwert(h, "auftraggeber"), "");  // a processor always gets the field
  // The additional section opens because herkunft holds a value.
  EXPECT_NE(h.find("<details open>"), std::string::npos);
}

// The post is built from the fetched page with three fields replaced. The number is not among them
// and must come through unchanged.
TEST(EditorSpeichern, BearbeitenSpeichertUndLeitetZumUnternehmen) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-001"}, {"bezeichnung", "Alt"}, {"notizen", "bleibt?"}});
  std::string h = r.b.get(v_pfad(vid, "bearbeiten"))->body;
  auto res = r.b.post(v_pfad(vid, "bearbeiten"),
                      formular_von(h, {{"bezeichnung", " Neu "}, {"notizen", ""}, {"status", "Aktiv"}}));
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/mandant/" + std::to_string(r.mid));
  auto z = *zeile_lesen(r.s, vid);
  EXPECT_EQ(z["bezeichnung"], "Neu");
  EXPECT_EQ(z["notizen"], "");
  EXPECT_EQ(z["status"], "Aktiv");
  EXPECT_EQ(z["nr"], "V-001");
  EXPECT_NE(z["updated"], "2024-01-02T03:04:05");
  EXPECT_TRUE(ist_datum(z["updated"].substr(0, 10)));
  // Ten characters of date, the T and eight of time make 19. The T at index 10 is what the
  // concurrent-edit test swaps for a blank to get the time as displayed.
  EXPECT_EQ(z["updated"].size(), 19u);
  EXPECT_EQ(z["updated"][10], 'T');

  // Validation blocks editing as well, and nothing changes.
  res = r.b.post(v_pfad(vid, "bearbeiten"), {{"bezeichnung", ""}, {"stand", z["updated"]}});
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(meldungen(res->body), std::vector<std::string>{BEZEICHNUNG_FEHLT});
  // The whole row is compared, including updated: a refused edit must not move the stamp either,
  // or other open forms would be warned about a change that never happened.
  EXPECT_EQ(*zeile_lesen(r.s, vid), z);
}

TEST(EditorSpeichern, ZweiTabsWarnenUndUeberschreibenBeimZweitenMal) {
  Register r;
  auto anna = r.s.angemeldet("anna", "passwort1", false);
  auto bert = r.s.angemeldet("bert", "passwort2", false);
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Kunden"}, {"zweck", "alt"}});
  // Both forms are fetched before either is saved, so they carry the same stamp. Anna's save then
  // makes Bert's outdated.
  std::string tab_anna = anna.get(v_pfad(vid, "bearbeiten"))->body;
  std::string tab_bert = bert.get(v_pfad(vid, "bearbeiten"))->body;

  ASSERT_EQ(anna.post(v_pfad(vid, "bearbeiten"), formular_von(tab_anna, {{"zweck", "von Anna"}}))->status, 302);
  auto gespeichert = *zeile_lesen(r.s, vid);

  auto res = bert.post(v_pfad(vid, "bearbeiten"), formular_von(tab_bert, {{"zweck", "von Bert"}}));
  ASSERT_EQ(res->status, 200);
  std::string zeit = gespeichert["updated"];
  zeit[10] = ' ';
  EXPECT_EQ(meldungen(res->body),
            std::vector<std::string>{"Dieser Eintrag wurde inzwischen von anna geändert (" + zeit +
                                     "). Deine Eingaben stehen noch unten. Bitte mit der Historie vergleichen und "
                                     "erneut speichern – dann wird der Stand des Kollegen überschrieben."});
  // The warning stands in place of the save: the row still holds Anna's values and her stamp.
  EXPECT_EQ(*zeile_lesen(r.s, vid), gespeichert);
  // Bert's input stays, and the form now carries the stored stamp.
  EXPECT_EQ(feldwert(res->body, "zweck"), "von Bert");
  // With the new stamp in the form, sending the same page again passes the comparison. Without it
  // Bert would be warned on each attempt and could never save.
  EXPECT_NE(res->body.find("name=\"stand\" value=\"" + gespeichert["updated"] + "\""), std::string::npos);

  auto zweites_mal = bert.post(v_pfad(vid, "bearbeiten"), formular_von(res->body));
  ASSERT_EQ(zweites_mal->status, 302);
  EXPECT_EQ((*zeile_lesen(r.s, vid))["zweck"], "von Bert");
  auto h = historie_lesen(r.s, vid);
  // Only the two successful saves are in the history; Bert's refused attempt left no entry.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].benutzer, "anna");
  EXPECT_EQ(h[1].benutzer, "bert");
}

// The empty name makes each post fail, which also shows that the warning is given next to
// validation errors and comes after them.
TEST(EditorSpeichern, GleichzeitigeAenderungOhneHistorieNenntNiemanden) {
  struct Fall {
    std::string benutzer_der_historie;  // "-": no history entry at all
    std::string wer;
  };
  // The text is inserted directly after "inzwischen", so a known name brings its own leading blank
  // and an unknown one adds nothing.
  const std::vector<Fall> faelle = {{"-", ""}, {"", ""}, {"Müller", " von Müller"}};
  Register r;
  for (const auto& f : faelle) {
    auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "x"}}, "2025-03-01T10:11:12");
    if (f.benutzer_der_historie != "-") {
      auto con = r.s.db();
      // An older entry by somebody else comes first; the newest one counts.
      for (const std::string& b : {std::string("früher"), f.benutzer_der_historie})
        con.ausfuehren(
            "INSERT INTO historie (mandant_id, verarbeitung_id, aktion, zeitpunkt, snapshot, benutzer) "
            "VALUES (?, ?, 'geändert', '2025-03-01T10:11:12', '{}', ?)",
            {static_cast<long long>(r.mid), static_cast<long long>(vid), b});
      // SQLite hides uncommitted rows from other connections, so the commit has to come before the
      // post.
      con.commit();
    }
    auto res = r.b.post(v_pfad(vid, "bearbeiten"), {{"bezeichnung", ""}, {"stand", "2025-01-01T00:00:00"}});
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(meldungen(res->body),
              (std::vector<std::string>{BEZEICHNUNG_FEHLT,
                                        "Dieser Eintrag wurde inzwischen" + f.wer +
                                            " geändert (2025-03-01 10:11:12). Deine Eingaben stehen noch unten. "
                                            "Bitte mit der Historie vergleichen und erneut speichern – dann wird "
                                            "der Stand des Kollegen überschrieben."}))
        << f.benutzer_der_historie;
  }
}

// A missing stamp and an empty one both switch the comparison off. The second post follows a save
// and would otherwise risk the warning; the final "b" shows that it was stored.
TEST(EditorSpeichern, OhneStandKeinVergleich) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "x"}});
  for (const httplib::Params& form : {httplib::Params{{"bezeichnung", "a"}},
                                      httplib::Params{{"bezeichnung", "b"}, {"stand", ""}}}) {
    auto res = r.b.post(v_pfad(vid, "bearbeiten"), form);
    ASSERT_EQ(res->status, 302);
  }
  EXPECT_EQ((*zeile_lesen(r.s, vid))["bezeichnung"], "b");
}
