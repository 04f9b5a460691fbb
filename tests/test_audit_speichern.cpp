// Recording a new audit over HTTP: the stored row, the message, marking the
// activities as reviewed with their history entries, form errors, and the
// audit and its marks committed together.
#include "common/text.h"
#include "test_audit_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// Returns a complete form that passes the checks; the tests change single fields from here. Field
// names are also column names, which the first test uses to compare the stored row. The next audit
// lies 30 days ahead while the result is "measures open", so the company page later shows open
// measures without being overdue.
httplib::Params gueltig(const std::string& datum = "2025-03-01", bool alle = true) {
  httplib::Params p{{"datum", datum},
                    {"art", "Externes Audit"},
                    {"pruefer", "Maria Huber"},
                    {"umfang", "VVT, TOMs"},
                    {"ergebnis", AUDIT_MASSNAHMEN_OFFEN},
                    {"feststellungen", "AV-Vertrag fehlt"},
                    {"massnahmen", "anfordern"},
                    {"erledigt_bis", "2025-04-30"},
                    {"naechstes", tag_relativ(30)},
                    {"bericht", R"(\\server\DSGVO)"}};
  // An unticked box is modelled by leaving the field out altogether, as a browser does, not by
  // sending it empty.
  if (alle) p.emplace("alle_geprueft", "1");
  return p;
}

// Five activities, the fourth archived; returns their ids.
std::vector<std::int64_t> fuenf_verarbeitungen(AuditLog& t) {
  // Each activity starts with the review date 2020-01-01, so a changed date proves that the audit
  // marked it.
  std::vector<std::int64_t> r;
  const char* status[] = {"Aktiv", "Entwurf", "Aktiv", "Archiviert", "Aktiv"};
  for (int i = 0; i < 5; ++i)
    r.push_back(verarbeitung_anlegen(t.s, t.mid,
                                     {{"nr", "V-00" + std::to_string(i + 1)},
                                      {"bezeichnung", "Verarbeitung " + std::to_string(i + 1)},
                                      {"status", status[i]},
                                      {"letzte_pruefung", "2020-01-01"}}));
  return r;
}

// Returns the decoded text of the first success card, or an empty string if the page has none. The
// text ends at the first closing div, so a div nested in the card would cut it short.
std::string meldung(const std::string& html) {
  auto a = html.find("<div class=\"card ok\">");
  if (a == std::string::npos) return {};
  // The opening tag searched for above is 21 characters long; a change to that tag needs a new
  // number here.
  a += 21;
  return html_entschluesseln(html.substr(a, html.find("</div>", a) - a));
}

}  // namespace

TEST(AuditSpeichern, NeuesAuditMarkiertAlleNichtArchiviertenAlsGeprueft) {
  AuditLog t;
  auto ids = fuenf_verarbeitungen(t);
  // An activity of another company is not touched.
  auto anderer = mandant_anlegen(t.s, "Andere KG");
  auto fremd = verarbeitung_anlegen(t.s, anderer, {{"bezeichnung", "Fremd"}, {"status", "Aktiv"}});

  auto res = t.anna.post("/audits", gueltig());
  ASSERT_EQ(res->status, 200);
  // Five activities less the archived one make 4.
  EXPECT_EQ(meldung(res->body), "Audit vom 01.03.2025 gespeichert. 4 Verarbeitung(en) als geprüft markiert.");

  for (size_t i = 0; i < ids.size(); ++i) {
    auto zeile = *zeile_lesen(t.s, ids[i]);
    auto h = historie_lesen(t.s, ids[i]);
    // Index 3 is the archived activity: its review date and change stamp must stay as created,
    // with no history entry.
    if (i == 3) {
      EXPECT_EQ(zeile["letzte_pruefung"], "2020-01-01");
      EXPECT_EQ(zeile["updated"], "2024-01-02T03:04:05");
      EXPECT_TRUE(h.empty());
      continue;
    }
    EXPECT_EQ(zeile["letzte_pruefung"], "2025-03-01") << i;
    // The new stamp depends on the clock, so the test can only check that it differs from the one
    // the row was created with.
    EXPECT_NE(zeile["updated"], "2024-01-02T03:04:05") << i;
    // An assertion that ends the test, because the next lines read h[0].
    ASSERT_EQ(h.size(), 1u) << i;
    EXPECT_EQ(h[0].aktion, "im Audit vom 01.03.2025 geprüft");
    EXPECT_EQ(h[0].benutzer, "anna");
    EXPECT_EQ(h[0].mandant_id, t.mid);
    // The snapshot must already hold the new review date, so it has to be taken after the change
    // to the row.
    EXPECT_TRUE(enthaelt_text(h[0].snapshot, "\"letzte_pruefung\": \"2025-03-01\"")) << h[0].snapshot;
  }
  EXPECT_EQ(zeile_lesen(t.s, fremd)->at("letzte_pruefung"), "");
  EXPECT_TRUE(historie_lesen(t.s, fremd).empty());

  auto zeilen = audit_zeilen(t.s);
  ASSERT_EQ(zeilen.size(), 1u);
  auto& a = zeilen[0];
  // The tick box only triggers the marking and is left out of the comparison with the stored row.
  for (const auto& [k, v] : gueltig())
    if (k != "alle_geprueft") {
      EXPECT_EQ(a[k], v) << k;
    }
  EXPECT_EQ(a["mandant_id"], std::to_string(t.mid));
  EXPECT_EQ(a["benutzer"], "anna");
  EXPECT_EQ(a["updated_von"], "anna");
  // 19 characters is the length of a stamp to the second, such as 2024-01-02T03:04:05.
  EXPECT_EQ(a["created"].size(), 19u);
  EXPECT_EQ(a["updated"], a["created"]);

  // The page answers directly with the form for the next audit, pre-filled
  // as on the first view (nothing of the saved one), and the new audit listed.
  for (const auto& key : AUDIT_KEYS) {
    // Both dates are relative to today and both selections show their first option; the remaining
    // fields must be empty, so no text of the saved audit may reappear.
    const std::string soll = key == "datum"       ? tag_relativ(0)
                             : key == "naechstes" ? tag_relativ(365)
                             : key == "art"       ? AUDIT_ARTEN.front()
                             : key == "ergebnis"  ? AUDIT_ERGEBNISSE.front()
                                                  : "";
    EXPECT_EQ(feldwert(res->body, key), soll) << key;
  }
  EXPECT_TRUE(enthaelt_text(element(res->body, "alle_geprueft"), " checked"));
  auto tab = tabelle(res->body);
  ASSERT_EQ(tab.size(), 1u);
  EXPECT_EQ(tab[0][0], "01.03.2025");
  EXPECT_EQ(tab[0][5], "anna");
  EXPECT_TRUE(enthaelt_text(status_box(res->body), "<b>Letztes Audit:</b> 01.03.2025 – Externes Audit"));
  // The company page now counts the reviews from the audit date.
  auto k = audit_kachel(t.anna, t.mid);
  EXPECT_EQ(k.text, "letztes 01.03.2025");
  EXPECT_EQ(k.klasse, "schritt");  // not overdue, but measures are open
}

// The count is part of the message whenever the box is ticked, even for 0 activities; an absent or
// empty field gives the short message and leaves the activities alone.
TEST(AuditSpeichern, MeldungJeNachAnkreuzfeld) {
  struct Fall {
    const char* name;
    httplib::Params form;
    bool mit_verarbeitung;
    std::string meldung;
    std::string letzte_pruefung;  // of the one activity afterwards
  };
  auto ohne = gueltig("2025-03-01", false);
  auto leer = gueltig("2025-03-01", false);
  leer.emplace("alle_geprueft", "");
  // 2025-W10-6 is an ISO week date: week 1 of 2025 begins on 30 December 2024, so week 10 begins
  // 63 days later on 3 March, and its sixth day is 8 March.
  const Fall faelle[] = {
      {"nicht angekreuzt", ohne, true, "Audit vom 01.03.2025 gespeichert.", "2020-01-01"},
      {"leerer Wert", leer, true, "Audit vom 01.03.2025 gespeichert.", "2020-01-01"},
      {"ohne Verarbeitungen", gueltig(), false,
       "Audit vom 01.03.2025 gespeichert. 0 Verarbeitung(en) als geprüft markiert.", ""},
      // The basic form is stored and copied as entered, shown as DD.MM.YYYY.
      {"Grundform", gueltig("20250301"), true,
       "Audit vom 01.03.2025 gespeichert. 1 Verarbeitung(en) als geprüft markiert.", "20250301"},
      {"Wochendatum", gueltig("2025-W10-6"), true,
       "Audit vom 08.03.2025 gespeichert. 1 Verarbeitung(en) als geprüft markiert.", "2025-W10-6"},
  };
  for (const auto& f : faelle) {
    // A new fixture for each case, so the count of exactly one audit below holds for that case
    // alone.
    AuditLog t;
    std::int64_t vid = 0;
    if (f.mit_verarbeitung)
      vid = verarbeitung_anlegen(
          t.s, t.mid, {{"bezeichnung", "A"}, {"status", "Entwurf"}, {"letzte_pruefung", "2020-01-01"}});
    auto res = t.admin.post("/audits", f.form);
    ASSERT_EQ(res->status, 200) << f.name;
    EXPECT_EQ(meldung(res->body), f.meldung) << f.name;
    ASSERT_EQ(audit_zeilen(t.s).size(), 1u) << f.name;
    // Without an activity vid is still 0 and there is no row to look up.
    if (!f.mit_verarbeitung) continue;
    EXPECT_EQ(zeile_lesen(t.s, vid)->at("letzte_pruefung"), f.letzte_pruefung) << f.name;
    auto h = historie_lesen(t.s, vid);
    // The expected date also selects the check: if it is still the initial one, nothing was marked
    // and the history must be empty.
    if (f.letzte_pruefung == "2020-01-01") {
      EXPECT_TRUE(h.empty()) << f.name;
    } else {
      ASSERT_EQ(h.size(), 1u) << f.name;
      // The history text shows the converted date, while the row keeps the spelling entered:
      // 20250301 is stored, 01.03.2025 is shown.
      EXPECT_EQ(h[0].aktion, "im Audit vom " + deutsch(f.letzte_pruefung) + " geprüft") << f.name;
    }
  }
}

// A refused form still answers with status 200 and shows the messages. The box is ticked in each
// case, so an activity marked despite the error would be noticed.
TEST(AuditSpeichern, FormularfehlerSpeichernNichts) {
  struct Fall {
    httplib::Params form;
    std::vector<std::string> fehler;
  };
  // Builds a valid form with the given fields replaced.
  auto mit = [](std::initializer_list<std::pair<const char*, const char*>> aenderungen) {
    auto p = gueltig();
    for (const auto& [k, v] : aenderungen) {
      // Params is a multimap: without the erase, the old value would remain beside the new one and
      // be found first.
      p.erase(k);
      p.emplace(k, v);
    }
    return p;
  };
  // A missing required date and an unreadable one have different messages, and the displayed form
  // DD.MM.YYYY is not accepted as input. The last case has three errors, which must all be
  // reported, in this order.
  const std::vector<Fall> faelle = {
      {mit({{"pruefer", ""}}), {"Bitte „Durchgeführt von“ angeben."}},
      {mit({{"pruefer", "  \n "}}), {"Bitte „Durchgeführt von“ angeben."}},
      {mit({{"datum", "31.12.2025"}}), {"Ungültiges Datum bei „Datum des Audits“."}},
      {mit({{"naechstes", "31.12.2025"}}), {"Ungültiges Datum bei „Nächstes Audit geplant“."}},
      {mit({{"datum", ""}, {"erledigt_bis", "bald"}, {"pruefer", ""}}),
       {"Bitte „Datum des Audits“ angeben.", "Bitte „Durchgeführt von“ angeben.",
        "Ungültiges Datum bei „Maßnahmen erledigt bis“."}},
  };
  for (const auto& f : faelle) {
    AuditLog t;
    auto vid = verarbeitung_anlegen(t.s, t.mid, {{"bezeichnung", "A"}, {"status", "Aktiv"}});
    auto res = t.anna.post("/audits", f.form);
    std::string fall = ::testing::PrintToString(f.form);
    ASSERT_EQ(res->status, 200) << fall;
    EXPECT_EQ(meldungen(res->body), f.fehler) << fall;
    EXPECT_TRUE(audit_zeilen(t.s).empty()) << fall;
    // The activity was created without a review date, so an empty value means it was not marked.
    EXPECT_EQ(zeile_lesen(t.s, vid)->at("letzte_pruefung"), "") << fall;
    EXPECT_TRUE(historie_lesen(t.s, vid).empty()) << fall;
    // The entered values stay in the form (trimmed), still in new-audit mode.
    for (const auto& key : AUDIT_KEYS)
      EXPECT_EQ(feldwert(res->body, key), trim(f.form.find(key)->second)) << key;
    EXPECT_FALSE(enthaelt_text(res->body, "<div class=\"card ok\">")) << fall;
    EXPECT_TRUE(enthaelt_text(res->body, "<h2>Neues Audit erfassen</h2>"));
    EXPECT_TRUE(enthaelt_text(status_box(res->body), "Noch kein Audit erfasst."));
  }
}

// A selection value that is not on offer is replaced by the first option without a message,
// instead of refusing the form. Surrounding spaces are removed before the comparison.
TEST(AuditSpeichern, UngueltigeAuswahlWirdErsteOption) {
  AuditLog t;
  auto p = gueltig();
  p.erase("art");
  p.erase("ergebnis");
  p.emplace("art", "Externes Audit ");  // trimmed: still an option
  p.emplace("ergebnis", "Alles bestens");
  auto res = t.anna.post("/audits", p);
  ASSERT_EQ(res->status, 200);
  EXPECT_TRUE(meldungen(res->body).empty());
  auto a = audit_zeilen(t.s).at(0);
  EXPECT_EQ(a["art"], "Externes Audit");
  EXPECT_EQ(a["ergebnis"], "Ohne Feststellungen");
}

TEST(AuditSpeichern, FehlerBeimVermerkenLaesstAllesUnveraendert) {
  AuditLog t;
  auto ids = fuenf_verarbeitungen(t);
  {
    // The third history entry of the audit fails: audit, review dates and the
    // two entries already written must all be rolled back.
    auto con = t.s.db();
    // The trigger counts the rows present before each insert: the first entry sees 0, the second
    // 1, and the third sees 2 and aborts. Four activities are due for marking, so the failure
    // comes midway. This relies on the history being empty after the activities are created.
    con.skript(
        "CREATE TRIGGER kaputt BEFORE INSERT ON historie "
        "WHEN (SELECT count(*) FROM historie) >= 2 "
        "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END;");
  }
  auto res = t.anna.post("/audits", gueltig());
  ASSERT_EQ(res->status, 500);
  EXPECT_TRUE(enthaelt_text(res->body, "Die Datenbank konnte nicht gelesen oder geschrieben werden"));
  EXPECT_TRUE(audit_zeilen(t.s).empty());
  auto con = t.s.db();
  // The count query yields a row even for an empty table, so the result can be read directly.
  EXPECT_EQ(con.eine("SELECT count(*) AS n FROM historie")->zahl("n"), 0);
  for (auto vid : ids) EXPECT_EQ(zeile_lesen(t.s, vid)->at("letzte_pruefung"), "2020-01-01");
}
