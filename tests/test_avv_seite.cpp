// The register page over real HTTP: showing it, new contracts with their
// links, the pre-ticked activity, the missing-contract box and the gap of the
// company page, the register's order, cells and due badge.
#include <gtest/gtest.h>

#include "test_avv_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

// No company is created here, so the register has nothing to belong to. Showing the page and
// posting a valid contract must both end in a redirect to the start page.
TEST(AvvSeite, OhneUnternehmenZurStartseite) {
  TestServer s;
  auto b = s.angemeldet();
  for (bool post : {false, true}) {
    auto r = post ? b.post("/av-vertraege", avv_form({{"dienstleister", "X"}})) : b.get("/av-vertraege");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/");
  }
  // The redirect alone would not prove that the POST was refused, because a handler could insert
  // the row first and redirect afterwards. The empty table rules that out.
  EXPECT_EQ(anzahl(s, "avv"), 0);
}

// The fixture creates the company but no activity and no contract, so the page has to show its
// empty states: a placeholder for the activities, another for the register, and neither the
// register heading nor the missing-contract box.
TEST(AvvSeite, LeeresRegisterZeigtKatalogformular) {
  AvvRegister r;
  std::string html = r.seite();
  EXPECT_TRUE(enthaelt(html, "<title>AV-Verträge</title>"));
  EXPECT_TRUE(enthaelt(html, "<a href=\"/\">← Zum Verzeichnis</a>"));
  EXPECT_TRUE(enthaelt(html, "<h1>AV-Verträge (Art. 28 DSGVO)</h1>"));
  EXPECT_TRUE(enthaelt(html, "die im Auftrag von Muster GmbH personenbezogene Daten verarbeiten"));
  // The whole opening tag is compared, so attribute order and spacing matter. The empty data-stand
  // belongs to the form for a new contract.
  EXPECT_TRUE(enthaelt(html,
                       "<form method=\"post\" action=\"/av-vertraege\" class=\"card\" id=\"erfassen\" "
                       "data-eingaben data-stand=\"\">"));
  EXPECT_TRUE(enthaelt(html, "<h2>Neuen AV-Vertrag erfassen</h2>"));
  // Every catalogue field, empty, status "Aktiv"; only the provider is starred.
  for (const auto& f : AVV_FELDER) {
    EXPECT_EQ(feldwert(html, f.key), f.key == "status" ? "Aktiv" : "") << f.key;
    // For a required field the label text is followed by a span, for the others the label closes
    // at once. A star on an optional field therefore fails just like a missing one.
    EXPECT_TRUE(
        enthaelt(html, "<label for=\"" + f.key + "\">" + f.label + (f.required ? " <span" : "</label>")))
        << f.key;
  }
  EXPECT_TRUE(enthaelt(element(html, "vertrag_vom"), "type=\"date\""));
  EXPECT_TRUE(enthaelt(element(html, "leistung"), "rows=\"2\""));
  // After C++ unescaping the page has to contain two backslashes before "server" and one on each
  // side of "DSGVO".
  EXPECT_TRUE(enthaelt(html, "<span class=\"bsp\">Beispiel: \\\\server\\DSGVO\\"));
  EXPECT_TRUE(enthaelt(html, "<p class=\"muted\">Noch keine Verarbeitungstätigkeiten erfasst.</p>"));
  EXPECT_TRUE(enthaelt(html, "Noch kein AV-Vertrag erfasst."));
  EXPECT_FALSE(enthaelt(html, "Erfasste AV-Verträge"));
  EXPECT_FALSE(enthaelt(html, "Verarbeitungen ohne aktiven AV-Vertrag"));
  EXPECT_FALSE(enthaelt(html, "Abbrechen"));
  EXPECT_FALSE(enthaelt(html, "AV-Vertrag löschen"));
}

// One post covers several normalisations at once: the provider is trimmed, an unknown status falls
// back to "Aktiv", and the ids, sent as b, a, b, end up as one link each. The archived activity
// can be linked too.
TEST(AvvSeite, NeuerVertragMitVerknuepfungenUndMeldung) {
  AvvRegister r;
  auto a = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-001"}, {"bezeichnung", "Kunden"}});
  auto b = verarbeitung_anlegen(r.s, r.mid,
                                {{"nr", "V-002"}, {"bezeichnung", "Personal"}, {"status", "Archiviert"}});
  auto res = r.b.post("/av-vertraege?v=" + text_id(a), avv_form({{"dienstleister", "  IT Huber & Söhne  "},
                                                                 {"leistung", "Wartung\nFernwartung"},
                                                                 {"vertrag_vom", "2025-03-01"},
                                                                 {"status", "erfunden"}},
                                                                {text_id(b), text_id(a), text_id(b)}));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);  // shown, not redirected
  const std::string& html = res->body;
  // The ampersand is escaped in the page, while the row read back below holds it plain. Escaping
  // belongs to the output, not to the stored value.
  EXPECT_TRUE(
      enthaelt(html, "<div class=\"card ok\">AV-Vertrag mit „IT Huber &amp; Söhne“ gespeichert.</div>"));

  ASSERT_EQ(anzahl(r.s, "avv"), 1);
  auto con = r.s.db();
  // The count above guarantees exactly one contract, so the query needs no WHERE.
  auto id = con.eine("SELECT id FROM avv")->zahl("id");
  auto z = avv_zeile(r.s, id);
  EXPECT_EQ(z["mandant_id"], text_id(r.mid));
  EXPECT_EQ(z["dienstleister"], "IT Huber & Söhne");
  EXPECT_EQ(z["leistung"], "Wartung\nFernwartung");
  EXPECT_EQ(z["status"], "Aktiv");
  EXPECT_EQ(z["benutzer"], "admin");
  EXPECT_EQ(z["updated_von"], "admin");
  EXPECT_EQ(z["created"], z["updated"]);
  EXPECT_TRUE(std::regex_match(z["created"], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(links_von(r.s, id), (std::vector<std::int64_t>{a, b}));

  // The form is empty again, status "Aktiv", nothing ticked despite ?v=.
  for (const auto& key : AVV_KEYS) EXPECT_EQ(feldwert(html, key), key == "status" ? "Aktiv" : "") << key;
  EXPECT_TRUE(angehakt(html).empty());
  EXPECT_TRUE(enthaelt(html, "<span>V-002 Personal <span class=\"muted\">(archiviert)</span></span>"));
  EXPECT_TRUE(enthaelt(html, "<span>V-001 Kunden</span>"));
  auto zeilen = register_zeilen(html);
  ASSERT_EQ(zeilen.size(), 1u);
  // Cells in order: provider, service, contract date in German notation (2025-03-01 becomes
  // 01.03.2025), linked activities by number, next check, status, link. No next check was posted,
  // hence the dash.
  EXPECT_EQ(zeilen[0], (std::vector<std::string>{"IT Huber & Söhne", "Wartung\nFernwartung", "01.03.2025",
                                                 "V-001, V-002", "–", "Aktiv", "ansehen/bearbeiten"}));
  EXPECT_TRUE(enthaelt(html, "<a href=\"/av-vertraege/" + text_id(id) + "\">ansehen/bearbeiten</a>"));
}

TEST(AvvSeite, AuswahlOhneFremdeUndUngueltigeIds) {
  AvvRegister r;
  auto eigene = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Eigene"}});
  auto fremder_mandant = mandant_anlegen(r.s, "Andere GmbH");
  auto fremde = verarbeitung_anlegen(r.s, fremder_mandant, {{"bezeichnung", "Fremde"}});
  struct Fall {
    std::vector<std::string> werte;
    std::vector<std::int64_t> links;
  };
  // In the last case the first, second and third value would pass a parser that stops at the first
  // non-digit or skips leading spaces, and 999 belongs to no activity. Each bad id is dropped
  // silently and the contract is still saved.
  const Fall faelle[] = {
      {{}, {}},
      {{text_id(eigene), text_id(eigene)}, {eigene}},
      {{text_id(fremde)}, {}},
      {{text_id(eigene) + "a", "12a", " " + text_id(eigene), "999"}, {}},
  };
  for (const auto& f : faelle) {
    auto res = r.b.post("/av-vertraege", avv_form({{"dienstleister", "Hoster"}}, f.werte));
    ASSERT_EQ(res->status, 200);
    auto con = r.s.db();
    // The cases share one database and each adds a contract, so the highest id is the one just
    // posted.
    auto id = con.eine("SELECT MAX(id) AS id FROM avv")->zahl("id");
    EXPECT_EQ(links_von(r.s, id), f.links) << (f.werte.empty() ? "" : f.werte[0]);
  }
  // A contract without links shows "–" in its activities cell.
  auto zeilen = register_zeilen(r.seite());
  // All four contracts have the same provider and status. The checks below rely on such ties
  // appearing in the order of creation: row 0 is the case without ids, row 1 the one with the
  // repeated own id.
  ASSERT_EQ(zeilen.size(), 4u);
  EXPECT_EQ(zeilen[0][3], "–");
  EXPECT_EQ(zeilen[1][3], "Eigene");  // without nr the activity is shown by its name
  // Counted over all four contracts, a single link remains: the repeated id gave one row, the
  // foreign and malformed ones none.
  EXPECT_EQ(anzahl(r.s, "avv_verarbeitung"), 1);
}

TEST(AvvSeite, FormularfehlerSpeichernNichtsUndBehaltenEingaben) {
  AvvRegister r;
  // This activity is never ticked in the posts, so the comparison of ticked boxes below also shows
  // that only the posted choice comes back.
  verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-001"}, {"bezeichnung", "Kunden"}});
  auto b = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-002"}, {"bezeichnung", "Personal"}});
  struct Fall {
    Felder werte;
    std::vector<std::string> fehler;
  };
  // 30 February has the right shape but is no calendar day, so checking the pattern alone would
  // not catch it. The second case has two errors, and both must be reported together, in this
  // order. "Gekündigt" differs from the preset "Aktiv", so a form reset to its defaults would be
  // noticed.
  const Fall faelle[] = {
      {{{"dienstleister", "IT"},
        {"vertrag_vom", "2025-02-30"},
        {"status", "Gekündigt"},
        {"notizen", "<b>n</b>"}},
       {"Ungültiges Datum bei „Vertrag vom“."}},
      {{{"dienstleister", "   "},
        {"naechste_pruefung", "morgen"},
        {"status", "Gekündigt"},
        {"notizen", "<b>n</b>"}},
       {"Bitte „Dienstleister (Auftragsverarbeiter)“ angeben.", "Ungültiges Datum bei „Nächste Prüfung“."}},
  };
  for (const auto& f : faelle) {
    auto res = r.b.post("/av-vertraege", avv_form(f.werte, {text_id(b)}));
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(meldungen(res->body), f.fehler);
    EXPECT_FALSE(enthaelt(res->body, "card ok"));
    EXPECT_TRUE(enthaelt(res->body, "<h2>Neuen AV-Vertrag erfassen</h2>"));
    // Inputs come back trimmed: the provider of three spaces is expected as an empty field.
    for (const auto& [k, v] : f.werte) EXPECT_EQ(feldwert(res->body, k), trim(v)) << k;
    EXPECT_TRUE(enthaelt(res->body, "&lt;b&gt;n&lt;/b&gt;"));
    EXPECT_EQ(angehakt(res->body), (std::set<std::int64_t>{b}));
  }
  EXPECT_EQ(anzahl(r.s, "avv"), 0);
  EXPECT_EQ(anzahl(r.s, "avv_verarbeitung"), 0);
}

TEST(AvvSeite, VorauswahlAusDerAdresse) {
  AvvRegister r;
  auto a = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "A"}});
  auto b = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "B"}});
  EXPECT_EQ(angehakt(r.seite("/av-vertraege?v=" + text_id(b))), (std::set<std::int64_t>{b}));
  // Values that are not purely digits tick nothing, even when they contain a valid id; %20 reaches
  // the server as a leading space. The page itself must still answer with 200, which seite checks.
  for (const std::string& v :
       std::vector<std::string>{"x", "", text_id(a) + "x", "-" + text_id(a), "%20" + text_id(a)})
    EXPECT_TRUE(angehakt(r.seite("/av-vertraege?v=" + v)).empty()) << v;
  EXPECT_TRUE(angehakt(r.seite()).empty());
}

TEST(AvvSeite, ListeOhneVertragUndLueckeDerUnternehmensseite) {
  AvvRegister r;
  // "Hoster " plus 120 characters makes 127, well over the 90 to which the box shortens the
  // processor's name.
  const std::string lang(120, 'x');
  auto nennt = verarbeitung_anlegen(
      r.s, r.mid, {{"nr", "V-001"}, {"bezeichnung", "Website"}, {"auftragsverarbeiter", "Hoster " + lang}});
  auto nein =
      verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-002"}, {"bezeichnung", "Lohn"}, {"av_vertrag", "Nein"}});
  verarbeitung_anlegen(
      r.s, r.mid,
      {{"nr", "V-003"}, {"bezeichnung", "Archiv"}, {"auftragsverarbeiter", "IT"}, {"status", "Archiviert"}});
  verarbeitung_anlegen(r.s, r.mid,
                       {{"nr", "V-004"},
                        {"bezeichnung", "Steuer"},
                        {"auftragsverarbeiter", "StB"},
                        {"av_vertrag", "Nicht erforderlich"}});
  verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-005"}, {"bezeichnung", "Intern"}});

  std::string html = r.seite();
  // An activity is listed if it names a processor or answers "Nein" to the contract question. The
  // archived one, the one marked "Nicht erforderlich" and the one with neither entry stay out,
  // although two of them name a processor.
  EXPECT_EQ(ohne_vertrag(html), (std::vector<std::int64_t>{nennt, nein}));
  EXPECT_TRUE(enthaelt(html, "<li><a href=\"/v/" + text_id(nennt) +
                                 "/bearbeiten\">V-001 Website</a>: " + kuerzen("Hoster " + lang, 90) +
                                 " – <a href=\"/av-vertraege?v=" + text_id(nennt) +
                                 "#erfassen\">Vertrag erfassen</a></li>"));
  // Without a processor's name the colon and the name are left out, and the dash follows the link
  // directly.
  EXPECT_TRUE(enthaelt(html, "<li><a href=\"/v/" + text_id(nein) + "/bearbeiten\">V-002 Lohn</a> – <a"));
  EXPECT_TRUE(enthaelt(offener_punkt(r.mandant_seite(), nennt), AVV_LUECKE));
  EXPECT_TRUE(enthaelt(offener_punkt(r.mandant_seite(), nein), AVV_LUECKE));

  // A terminated contract takes nothing out of the list, nor the gap away.
  auto res = r.b.post("/av-vertraege", avv_form({{"dienstleister", "Hoster"}, {"status", "Gekündigt"}},
                                                {text_id(nennt), text_id(nein)}));
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(ohne_vertrag(res->body), (std::vector<std::int64_t>{nennt, nein}));
  auto con = r.s.db();
  auto id = con.eine("SELECT id FROM avv")->zahl("id");
  std::string mandant = r.mandant_seite();
  EXPECT_TRUE(enthaelt(offener_punkt(mandant, nennt), AVV_LUECKE));
  EXPECT_TRUE(enthaelt(offener_punkt(mandant, nein), AVV_LUECKE));

  // Made active by editing, it does: both leave the list and the company page.
  res = r.b.post("/av-vertraege/" + text_id(id), avv_form({{"dienstleister", "Hoster"}, {"status", "Aktiv"}},
                                                          {text_id(nennt), text_id(nein)}));
  // Editing answers with a redirect, whereas creating returned the page itself. The register
  // therefore has to be fetched again before it is checked.
  ASSERT_EQ(res->status, 302);
  EXPECT_TRUE(ohne_vertrag(r.seite()).empty());
  // An empty id list would also result from a box without entries, so the heading is checked
  // separately: the box must vanish altogether.
  EXPECT_FALSE(enthaelt(r.seite(), "Verarbeitungen ohne aktiven AV-Vertrag"));
  mandant = r.mandant_seite();
  EXPECT_FALSE(enthaelt(mandant, AVV_LUECKE));
  EXPECT_FALSE(offener_punkt(mandant, nennt).empty());  // its other gaps remain
}

TEST(AvvSeite, RegisterAktiveZuerstDannDienstleisterOhneGrossKlein) {
  AvvRegister r;
  auto v = verarbeitung_anlegen(r.s, r.mid, {{"nr", ""}, {"bezeichnung", "Ohne Nummer"}});
  auto w = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-009"}, {"bezeichnung", "Neun"}});
  // Inserted out of order on purpose. "aaa" would lead by name alone but is terminated, so it
  // comes after the active ones. Compared by bytes, "Alt-Hoster" would precede "aaa"; ignoring
  // case it follows.
  for (auto [name, status] : std::vector<std::pair<std::string, std::string>>{{"zeta", "Aktiv"},
                                                                              {"Alt-Hoster", "Gekündigt"},
                                                                              {"beta", "Aktiv"},
                                                                              {"Alpha", "Aktiv"},
                                                                              {"aaa", "Gekündigt"}})
    vertrag_anlegen(r.s, r.mid, {{"dienstleister", name}, {"status", status}},
                    name == "beta" ? std::vector{w, v} : std::vector<std::int64_t>{});
  auto zeilen = register_zeilen(r.seite());
  std::vector<std::string> namen;
  for (const auto& z : zeilen) namen.push_back(z[0] + "/" + z[5]);
  EXPECT_EQ(namen, (std::vector<std::string>{"Alpha/Aktiv", "beta/Aktiv", "zeta/Aktiv", "aaa/Gekündigt",
                                             "Alt-Hoster/Gekündigt"}));
  // An activity without number is shown by its name; order of nr as text.
  EXPECT_EQ(zeilen[1][3], "Ohne Nummer, V-009");
}

TEST(AvvSeite, FaelligAbzeichen) {
  AvvRegister r;
  struct Fall {
    std::string name, status, datum;
    bool faellig;
  };
  // The dates are relative to today, so the cases do not age. A check is due only once its day has
  // passed: yesterday counts, today does not, and a terminated contract is never due.
  const std::vector<Fall> faelle = {
      {"A gestern aktiv", "Aktiv", tag_plus(-1), true},
      {"B heute aktiv", "Aktiv", tag_plus(0), false},
      {"C gestern gekündigt", "Gekündigt", tag_plus(-1), false},
      {"D ohne Datum", "Aktiv", "", false},
  };
  for (const auto& f : faelle)
    vertrag_anlegen(r.s, r.mid,
                    {{"dienstleister", f.name}, {"status", f.status}, {"naechste_pruefung", f.datum}});
  std::string html = r.seite();
  auto zeilen = register_zeilen(html);
  // Stops here on a wrong count, since the loop below indexes the rows by the number of cases.
  ASSERT_EQ(zeilen.size(), faelle.size());
  // Active ones come first: A, B, D, then C.
  const size_t reihe[] = {0, 1, 3, 2};
  for (size_t i = 0; i < faelle.size(); ++i) {
    const auto& f = faelle[reihe[i]];
    EXPECT_EQ(zeilen[i][0], f.name);
    std::string datum = f.datum.empty() ? "–" : deutsch(f.datum);
    // register_zeilen strips the tags inside a cell, so the badge is left as plain " fällig" after
    // the date. Its markup is therefore checked on the raw page afterwards.
    EXPECT_EQ(zeilen[i][4], f.faellig ? datum + " fällig" : datum) << f.name;
  }
  EXPECT_TRUE(enthaelt(html, " <span class=\"badge warn\">fällig</span>"));
}
