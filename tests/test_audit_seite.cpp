// The log page over HTTP: the pre-filled form, the status box, the table of
// past audits and the company page's audit step that follows the log.
#include "test_audit_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

// The POST carries a date and an auditor, the two required fields, so a missing field cannot be
// the reason that nothing is stored. The redirect has to come before the save.
TEST(AuditSeite, OhneUnternehmenZurStartseite) {
  TestServer s;
  auto b = s.angemeldet();
  for (bool post : {false, true}) {
    auto res = post ? b.post("/audits", {{"datum", "2025-03-01"}, {"pruefer", "X"}}) : b.get("/audits");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302) << post;
    EXPECT_EQ(res->get_header_value("Location"), "/") << post;
  }
  EXPECT_TRUE(audit_zeilen(s).empty());
}

TEST(AuditSeite, LeeresLog) {
  AuditLog t;
  // The page is read as anna, who is no administrator, so the log must be open to plain users too.
  auto res = t.anna.get("/audits");
  ASSERT_EQ(res->status, 200);
  const std::string& html = res->body;
  EXPECT_TRUE(enthaelt_text(html, "<title>Audits</title>"));
  EXPECT_TRUE(enthaelt_text(html, "<a href=\"/\">← Zum Verzeichnis</a>"));
  EXPECT_TRUE(enthaelt_text(html, "<h1>Audits und Überprüfungen</h1>"));
  EXPECT_TRUE(enthaelt_text(html, "<h2>Neues Audit erfassen</h2>"));
  std::string box = status_box(html);
  EXPECT_TRUE(
      enthaelt_text(box,
                    "<b>Noch kein Audit erfasst.</b> Empfehlung: mindestens einmal jährlich überprüfen "
                    "und hier festhalten."))
      << box;
  // The closing quote belongs to the search text: "card ok", the class of the green box, does not
  // match it.
  EXPECT_TRUE(enthaelt_text(box, "class=\"card\"")) << box;  // never green without an audit
  EXPECT_FALSE(enthaelt_text(html, "Bisherige Audits"));
  EXPECT_FALSE(enthaelt_text(html, "<table"));
  auto k = audit_kachel(t.anna, t.mid);
  // The class is compared as a whole, so "schritt erledigt" would fail here.
  EXPECT_EQ(k.klasse, "schritt");
  EXPECT_EQ(k.titel, "5. Audit");
  EXPECT_EQ(k.text, "noch keines erfasst");
}

TEST(AuditSeite, FormularVorbelegtAusDemKatalog) {
  AuditLog t;
  // Both dates are worked out from today when the test runs. The next audit is proposed 365 days
  // ahead, not on the same calendar day of the next year.
  const std::map<std::string, std::string> erwartet = {{"datum", tag_relativ(0)},
                                                       {"art", "Jährliche Überprüfung (intern)"},
                                                       {"pruefer", ""},
                                                       {"umfang", ""},
                                                       {"ergebnis", "Ohne Feststellungen"},
                                                       {"feststellungen", ""},
                                                       {"massnahmen", ""},
                                                       {"erledigt_bis", ""},
                                                       {"naechstes", tag_relativ(365)},
                                                       {"bericht", ""}};
  // After saving an audit the form for the next one is pre-filled the same.
  auto gespeichert = t.anna.post("/audits", {{"datum", "2024-05-02"},
                                             {"art", "Externes Audit"},
                                             {"pruefer", "Prüfer GmbH"},
                                             {"ergebnis", "Maßnahmen offen"},
                                             {"massnahmen", "Schulung"},
                                             {"naechstes", "2024-11-02"}});
  // The saved audit differs from the defaults in date, kind, auditor, result, measures and next
  // date, so a value left over from it in the new form shows up in the loop below.
  ASSERT_EQ(gespeichert->status, 200);
  ASSERT_TRUE(enthaelt_text(gespeichert->body, "Audit vom 02.05.2024 gespeichert."));
  // The empty string stands for a freshly fetched page; the second entry is the page that answered
  // the save.
  for (const std::string& nach_speichern : {std::string(), gespeichert->body}) {
    const std::string html = nach_speichern.empty() ? t.anna.get("/audits")->body : nach_speichern;
    for (const auto& [k, v] : erwartet)
      EXPECT_EQ(feldwert(html, k), v) << k << (nach_speichern.empty() ? "" : " (nach dem Speichern)");
  }
  std::string html = t.anna.get("/audits")->body;
  // Field kinds, the red star on the two required fields, the form order.
  size_t vorher = 0;
  // The labels must appear in the order of AUDIT_FELDER: each one has to be found further down the
  // page than the one before, whose position is kept in vorher.
  for (const auto& f : AUDIT_FELDER) {
    std::string e = element(html, f.key);
    const char* art = f.kind == FeldArt::area     ? "<textarea"
                      : f.kind == FeldArt::select ? "<select"
                                                  : "<input";
    // rfind with position 0 tests for a prefix: the element has to begin with the expected tag.
    EXPECT_EQ(e.rfind(art, 0), 0u) << f.key << ": " << e;
    const char* merkmal = f.kind == FeldArt::date   ? "type=\"date\""
                          : f.kind == FeldArt::text ? "type=\"text\""
                          : f.kind == FeldArt::area ? "rows=\"2\""
                                                    : "<option";
    EXPECT_TRUE(enthaelt_text(e, merkmal)) << f.key;
    std::string label = "<label for=\"" + f.key + "\">" + f.label;
    auto p = html.find(label);
    // This must stop the test. npos is the largest position, so a missing label would pass the
    // order check below and then spoil vorher for the next field.
    ASSERT_NE(p, std::string::npos) << label;
    EXPECT_GT(p, vorher) << f.key;
    vorher = p;
    // 22 is the length of the compared text, so both have to change together. The star must follow
    // the label directly; one further on would belong to another field.
    bool stern = html.compare(p + label.size(), 22, " <span class=\"pflicht\"") == 0;
    EXPECT_EQ(stern, f.key == "datum" || f.key == "pruefer") << f.key;
  }
  EXPECT_TRUE(enthaelt_text(html, "<div class=\"field wide\">\n<label for=\"umfang\">"));
  EXPECT_TRUE(enthaelt_text(html, "<div class=\"field\">\n<label for=\"datum\">"));
  // Examples under the fields that have one, the network path intact.
  EXPECT_TRUE(enthaelt_text(html,
                            "Beispiel: <span class=\"bsp\">\\\\server\\DSGVO\\Audits\\2026_Audit.pdf bzw. "
                            "Ordner „Datenschutz“, Register 4</span>"));
  EXPECT_TRUE(enthaelt_text(html, "(Datenschutzkoordination) bzw. Name des externen Prüfers</span>"));
  // The review check box, ticked; no cancel link and no delete form.
  std::string box = element(html, "alle_geprueft");
  EXPECT_TRUE(enthaelt_text(box, "value=\"1\"") && enthaelt_text(box, " checked")) << box;
  EXPECT_TRUE(enthaelt_text(html,
                            "Alle Verarbeitungen mit dem Audit-Datum als geprüft markieren (wird in der "
                            "Historie vermerkt)"));
  EXPECT_TRUE(enthaelt_text(html, "<form method=\"post\" action=\"/audits\""));
  EXPECT_FALSE(enthaelt_text(html, "Abbrechen"));
  EXPECT_FALSE(enthaelt_text(html, "Audit löschen"));
}

// Without a planned date the audit is due 365 days after the last one: -400 + 365 = -35, so
// overdue. A planned date replaces that rule in both directions: tomorrow rescues the audit of 400
// days ago, while yesterday makes one of 30 days ago overdue. The day itself is still in time.
TEST(AuditSeite, StatusboxUndAuditSchritt) {
  struct Fall {
    const char* name;
    std::string datum, naechstes;
    std::string faellig;  // shown after "Nächstes Audit:"
    bool ueberfaellig;
  };
  const Fall faelle[] = {
      {"vor 400 Tagen, nichts geplant", tag_relativ(-400), "", tag_relativ_deutsch(-35), true},
      {"geplant morgen", tag_relativ(-400), tag_relativ(1), tag_relativ_deutsch(1), false},
      {"geplant heute", tag_relativ(-400), tag_relativ(0), tag_relativ_deutsch(0), false},
      {"geplant gestern", tag_relativ(-30), tag_relativ(-1), tag_relativ_deutsch(-1), true},
      // An unparsable stored date is shown as stored and leaves the due date empty.
      {"Datum unlesbar", "bald", "", "–", false},
  };
  for (const auto& f : faelle) {
    // A new server for each case, so that the inserted audit is the only one and therefore the
    // latest.
    AuditLog t;
    audit_einfuegen(t.s, t.mid,
                    {{"datum", f.datum},
                     {"naechstes", f.naechstes},
                     {"art", "Internes Audit"},
                     {"ergebnis", "Ohne Feststellungen"},
                     {"pruefer", "P"}});
    auto res = t.anna.get("/audits");
    ASSERT_EQ(res->status, 200) << f.name;
    std::string box = status_box(res->body);
    EXPECT_TRUE(enthaelt_text(box, f.ueberfaellig ? "class=\"card\"" : "class=\"card ok\"")) << f.name << box;
    EXPECT_TRUE(enthaelt_text(
        box, "<b>Letztes Audit:</b> " + deutsch(f.datum) + " – Internes Audit – Ohne Feststellungen<br>"))
        << f.name << box;
    EXPECT_TRUE(enthaelt_text(box, "<b>Nächstes Audit:</b> " + f.faellig)) << f.name << box;
    EXPECT_EQ(enthaelt_text(box, "<span class=\"badge warn\">überfällig</span>"), f.ueberfaellig) << f.name;
    EXPECT_FALSE(enthaelt_text(box, "offenen Maßnahmen")) << f.name;

    auto k = audit_kachel(t.anna, t.mid);
    // deutsch() leaves a text it cannot read as it is, so the last case expects "letztes bald".
    std::string text = "letztes " + deutsch(f.datum) + (f.ueberfaellig ? " – fällig!" : "");
    EXPECT_EQ(k.text, text) << f.name;
    // The step counts as done whenever the audit is not overdue and no measures are open, even if
    // its date cannot be read.
    EXPECT_EQ(k.klasse, f.ueberfaellig ? "schritt" : "schritt erledigt") << f.name;
    EXPECT_EQ(k.titel, f.ueberfaellig ? "5. Audit" : "✔ 5. Audit") << f.name;
  }
}

// The two parts of the box look at different audits. The newest one sets the due date and the
// colour: -3 + 365 = 362 days ahead, so green. The warning counts open results over the whole log
// and finds the older audit.
TEST(AuditSeite, OffeneMassnahmenEinesAelterenAudits) {
  AuditLog t;
  audit_einfuegen(t.s, t.mid,
                  {{"datum", tag_relativ(-200)}, {"ergebnis", AUDIT_MASSNAHMEN_OFFEN}, {"pruefer", "P"}});
  audit_einfuegen(t.s, t.mid,
                  {{"datum", tag_relativ(-3)}, {"ergebnis", "Ohne Feststellungen"}, {"pruefer", "P"}});
  std::string box = status_box(t.anna.get("/audits")->body);
  EXPECT_TRUE(enthaelt_text(box, "class=\"card ok\"")) << box;
  EXPECT_TRUE(enthaelt_text(box, "<br><span class=\"badge warn\">1 Audit(s) mit offenen Maßnahmen</span>"))
      << box;
  EXPECT_TRUE(enthaelt_text(box, "<b>Nächstes Audit:</b> " + tag_relativ_deutsch(362))) << box;
  // Not overdue, yet the step is not done while measures are open.
  auto k = audit_kachel(t.anna, t.mid);
  EXPECT_EQ(k.klasse, "schritt");
  EXPECT_EQ(k.text, "letztes " + tag_relativ_deutsch(-3));
}

// The rows are inserted as a1, a2, a3 and expected as a3, a1, a2. Neither the order of insertion
// nor its reverse gives that, so both the date and, for equal dates, the later entry must take
// part in the sorting.
TEST(AuditSeite, TabelleNeuesteZuerst) {
  AuditLog t;
  auto a1 = audit_einfuegen(t.s, t.mid,
                            {{"datum", "2025-03-01"},
                             {"art", "Internes Audit"},
                             {"pruefer", "Erster"},
                             {"ergebnis", "Ohne Feststellungen"},
                             {"naechstes", "2026-03-01"}});
  auto a2 = audit_einfuegen(t.s, t.mid,
                            {{"datum", "2024-06-30"},
                             {"art", "Externes Audit"},
                             {"pruefer", "Alt <GmbH>"},
                             {"ergebnis", AUDIT_MASSNAHMEN_OFFEN}});
  // Same date as the first, recorded later: the latest.
  auto a3 = audit_einfuegen(t.s, t.mid,
                            {{"datum", "2025-03-01"},
                             {"art", "Sonstige Prüfung"},
                             {"pruefer", "Zweiter"},
                             {"ergebnis", "Feststellungen – Maßnahmen erledigt"},
                             {"naechstes", "bald"}});
  // Another company's audit is not listed.
  auto anderer = mandant_anlegen(t.s, "Andere KG");
  // Its date is later than the others, so without the filter by company this audit would be the
  // first row and would also decide the status box.
  audit_einfuegen(t.s, anderer, {{"datum", "2025-12-31"}, {"pruefer", "Fremd"}});

  std::string html = t.anna.get("/audits")->body;
  EXPECT_TRUE(enthaelt_text(html,
                            "<th>Datum</th><th>Art</th><th>Durchgeführt von</th><th>Ergebnis</th>"
                            "<th>Nächstes</th><th>Erfasst von</th><th></th>"));
  using Z = std::vector<std::string>;
  auto zeilen = tabelle(html);
  ASSERT_EQ(zeilen.size(), 3u);
  // A planned date that cannot be read is shown as stored, while an empty one, as in the third
  // row, becomes a dash.
  EXPECT_EQ(zeilen[0], (Z{"01.03.2025", "Sonstige Prüfung", "Zweiter", "Feststellungen – Maßnahmen erledigt",
                          "bald", "erfasser", "ansehen/bearbeiten"}));
  EXPECT_EQ(zeilen[1], (Z{"01.03.2025", "Internes Audit", "Erster", "Ohne Feststellungen", "01.03.2026",
                          "erfasser", "ansehen/bearbeiten"}));
  // tabelle() decodes entities, so the name appears here with plain angle brackets; the escaping
  // itself is checked on the raw page below.
  EXPECT_EQ(zeilen[2], (Z{"30.06.2024", "Externes Audit", "Alt <GmbH>", AUDIT_MASSNAHMEN_OFFEN, "–",
                          "erfasser", "ansehen/bearbeiten"}));
  EXPECT_TRUE(enthaelt_text(html, "<a href=\"/audits/" + std::to_string(a3) + "\">ansehen/bearbeiten</a>"));
  // The quote after the number keeps a short id from matching the beginning of a longer one.
  EXPECT_LT(html.find("/audits/" + std::to_string(a3) + "\""),
            html.find("/audits/" + std::to_string(a1) + "\""));
  EXPECT_TRUE(enthaelt_text(html, "Alt &lt;GmbH&gt;"));
  // Only the open result is a warning badge.
  EXPECT_TRUE(
      enthaelt_text(html, "<td><span class=\"badge warn\">Feststellungen – Maßnahmen offen</span></td>"));
  EXPECT_TRUE(enthaelt_text(html, "<td>Ohne Feststellungen</td>"));
  EXPECT_TRUE(enthaelt_text(html, "<td style=\"white-space:nowrap\">30.06.2024</td>"));
  // The latest audit decides the box: its planned date "bald" cannot be read.
  std::string box = status_box(html);
  EXPECT_TRUE(enthaelt_text(box, "<b>Letztes Audit:</b> 01.03.2025 – Sonstige Prüfung")) << box;
  // An unreadable planned date gives no due date at all; it does not fall back to a year after
  // 01.03.2025.
  EXPECT_TRUE(enthaelt_text(box, "<b>Nächstes Audit:</b> –")) << box;
  // The one open audit is the oldest, a2, so the count does not depend on the latest entry.
  EXPECT_TRUE(enthaelt_text(box, "1 Audit(s) mit offenen Maßnahmen")) << box;
  // audits() gives the same order to the print view and the workbook.
  auto con = t.s.db();
  std::vector<std::string> ids;
  for (const auto& a : audits(con, t.mid)) ids.push_back(wert(a, "id"));
  EXPECT_EQ(ids, (Z{std::to_string(a3), std::to_string(a1), std::to_string(a2)}));
}
