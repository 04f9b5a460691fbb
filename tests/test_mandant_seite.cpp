// The company page's data from given inputs (steps, current step, gap box,
// activity rows, open points), rendered through mandant.html, and the annex
// read functions the page relies on.
#include <gtest/gtest.h>

#include <string>

#include "annexes/audit.h"
#include "annexes/avv.h"
#include "annexes/tom.h"
#include "hilfe/testserver.h"
#include "register/mandant.h"
#include "server/vorlagen.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// Checks the company page in two halves. The first builds a MandantSeite by hand, renders it
// through mandant_seite_daten and rendern, and searches the HTML for exact fragments, so a change
// to the template's wording, blanks or attribute order breaks these tests. The second half calls
// the annex functions: some read rows that a test has just inserted into its own TestServer
// database, others get in-memory rows and, where dates matter, a fixed day.
Datensatz firma(const std::string& rolle = "Verantwortlicher") {
  return {{"id", "7"}, {"name", "Firma"}, {"rolle", rolle}, {"anschrift", "Gasse 1"}, {"kontakt", "Tel"},
          {"dsb", ""},  {"vertreter", ""}};
}

// The empty letzte_pruefung is what the page prints as a dash in the activity row.
Datensatz eintrag(const std::string& id, const std::string& nr, const std::string& bez) {
  return {{"id", id}, {"nr", nr}, {"bezeichnung", bez}, {"status", "Aktiv"}, {"letzte_pruefung", ""}};
}

// A page whose annexes are all in order: TOMs recorded, a recent audit.
MandantSeite seite_mit(std::vector<Datensatz> eintraege, std::vector<std::vector<std::string>> luecken) {
  MandantSeite s;
  s.mandant = firma();
  s.eintraege = std::move(eintraege);
  s.luecken = std::move(luecken);
  // eintraege, luecken and faellig belong together by index, so the caller passes one gap list per
  // entry and an empty list means complete. The size comes from s.eintraege because the parameter
  // has already been moved from.
  s.faellig.assign(s.eintraege.size(), false);
  s.tom_erfasst = true;
  // The overdue flag is set by hand beside the date, so this fixed date does not age and turn the
  // tests red.
  s.audit.letztes = Datensatz{{"datum", "2025-03-01"}};
  s.audit.ueberfaellig = false;
  return s;
}

std::string html(const MandantSeite& s) { return rendern("mandant.html", mandant_seite_daten(s)); }

bool hat(const std::string& text, const std::string& teil) { return text.find(teil) != std::string::npos; }

// The class attribute of the tile whose bold title is the given one.
std::string kachel(const std::string& body, const std::string& titel) {
  // The title must be given as rendered, with the tick and with &amp;. A tile that wrongly has or
  // lacks its tick is therefore not found and yields "<fehlt>", which fails the comparison.
  auto p = body.find("<b>" + titel + "</b>");
  if (p == std::string::npos) return "<fehlt>";
  // Searching backwards takes the nearest class attribute before the title, so no other element
  // with a class may stand between the tile's tag and its title. The 7 skips the characters of
  // class=" itself.
  auto a = body.rfind("class=\"", p);
  auto e = body.find('"', a + 7);
  return body.substr(a + 7, e - a - 7);
}

}  // namespace

TEST(MandantSeite, AktuellerSchrittIstDerErsteOffene) {
  // Everything done up to step 3: step 4 is current, whatever the audit.
  for (bool ueberfaellig : {false, true}) {
    auto s = seite_mit({eintrag("1", "V-001", "A")}, {{}});
    s.audit.ueberfaellig = ueberfaellig;
    auto body = html(s);
    EXPECT_EQ(kachel(body, "✔ 1. Stammdaten"), "schritt erledigt");
    EXPECT_EQ(kachel(body, "✔ 2. TOMs"), "schritt erledigt");
    EXPECT_EQ(kachel(body, "✔ 3. Verarbeitungen"), "schritt erledigt");
    EXPECT_EQ(kachel(body, "4. Drucken &amp; ablegen"), "schritt aktuell");
    // An overdue audit leaves step 5 plain instead of current, because step 4 is open before it
    // and only the first open step is marked.
    if (ueberfaellig) EXPECT_EQ(kachel(body, "5. Audit"), "schritt");
    else EXPECT_EQ(kachel(body, "✔ 5. Audit"), "schritt erledigt");
  }
  // Missing master data makes step 1 current even when later steps are done.
  auto s = seite_mit({eintrag("1", "V-001", "A")}, {{}});
  // Step 4 was current with the same entries above; it now falls back to plain, while step 2 keeps
  // its tick.
  s.stamm_luecken = {"Kontaktdaten"};
  auto body = html(s);
  EXPECT_EQ(kachel(body, "1. Stammdaten"), "schritt aktuell");
  EXPECT_EQ(kachel(body, "✔ 2. TOMs"), "schritt erledigt");
  EXPECT_EQ(kachel(body, "4. Drucken &amp; ablegen"), "schritt");
  // TOMs missing: step 2.
  s = seite_mit({}, {});
  // seite_mit records the TOMs by default, so this case has to switch them off. Step 3 is open
  // too, having no entries, but comes later.
  s.tom_erfasst = false;
  body = html(s);
  EXPECT_EQ(kachel(body, "2. TOMs"), "schritt aktuell");
  EXPECT_EQ(kachel(body, "3. Verarbeitungen"), "schritt");
  // No activities: step 3, 0 of 0 not done.
  s = seite_mit({}, {});
  body = html(s);
  EXPECT_EQ(kachel(body, "3. Verarbeitungen"), "schritt aktuell");
  // Comparing complete with total would pass at 0 of 0, so step 3 needs at least one activity to
  // count as done.
  EXPECT_TRUE(hat(body, "<b>3. Verarbeitungen</b><br>0 von 0 vollständig"));
}

TEST(MandantSeite, SchrittLinks) {
  auto body = html(seite_mit({}, {}));
  // Each fragment runs on into the bold title, so href must stay the last attribute of the link.
  // The 7 in the print link is the id from firma().
  for (const char* link : {"href=\"#stammdaten\"><b>", "href=\"/toms\"><b>", "href=\"#verarbeitungen\"><b>",
                           "href=\"/mandant/7/druck\"><b>", "href=\"/audits\"><b>"})
    EXPECT_TRUE(hat(body, link)) << link;
  // Two of the steps link within the page and need these ids as their targets.
  EXPECT_TRUE(hat(body, "id=\"verarbeitungen\""));
  EXPECT_TRUE(hat(body, "id=\"stammdaten\""));
}

TEST(MandantSeite, AuditSchritt) {
  struct Fall {
    std::optional<std::string> datum;  // nothing: no audit
    bool ueberfaellig;
    size_t offen;
    std::string text;
    bool erledigt;
  };
  // The step is done only with an audit that is not overdue and leaves no measure open; the fourth
  // row fails on its one open measure alone. A compact date is still printed as 01.03.2025, and
  // text that is no date appears unchanged.
  const Fall faelle[] = {
      {std::nullopt, true, 0, "noch keines erfasst", false},
      {"2025-03-01", false, 0, "letztes 01.03.2025", true},
      {"2025-03-01", true, 0, "letztes 01.03.2025 – fällig!", false},
      {"20250301", false, 1, "letztes 01.03.2025", false},
      {"bald", false, 0, "letztes bald", true},
  };
  for (const auto& f : faelle) {
    auto s = seite_mit({}, {});
    // seite_mit has already filled in an audit; without this reset the row with no audit would
    // show that one.
    s.audit = AuditStatus{};
    if (f.datum) s.audit.letztes = Datensatz{{"datum", *f.datum}};
    s.audit.ueberfaellig = f.ueberfaellig;
    // Empty records are enough here, as the step depends on how many measures are open.
    s.audit.offen.assign(f.offen, Datensatz{});
    auto body = html(s);
    std::string titel = f.erledigt ? "✔ 5. Audit" : "5. Audit";
    // The closing </a> pins the end of the text, so an unexpected "– fällig!" after the date fails
    // the row.
    EXPECT_TRUE(hat(body, "<b>" + titel + "</b><br>" + f.text + "</a>")) << f.text;
  }
}

TEST(MandantSeite, LueckenZeilenUndOffenePunkte) {
  // The gap lists hold 2, 0 and 1 items, which gives 1 of 3 complete and the badges "2 offen" and
  // "1 offen". The third entry has no number, hence the blank before "Web" in its link below.
  auto s = seite_mit({eintrag("3", "V-001", "Kunden"), eintrag("4", "V-002", "Personal"), eintrag("5", "", "Web")},
                     {{"Zweck der Verarbeitung", "Löschfristen"}, {}, {"Nur eins"}});
  s.faellig = {false, true, false};
  auto body = html(s);
  EXPECT_TRUE(hat(body, "<b>3. Verarbeitungen</b><br>1 von 3 vollständig"));
  EXPECT_TRUE(hat(body, "<span class=\"badge warn\">2 offen</span>"));
  EXPECT_TRUE(hat(body, "<span class=\"badge warn\">1 offen</span>"));
  EXPECT_TRUE(hat(body, "<span class=\"badge\">vollständig</span>"));
  EXPECT_TRUE(hat(body, "<td>– <span class=\"badge warn\">fällig</span></td>"));
  EXPECT_TRUE(hat(body, "Offene Punkte vor der Weitergabe"));
  auto k = body.find("<li><a href=\"/v/3/bearbeiten\">V-001 Kunden</a>: Zweck der Verarbeitung; Löschfristen</li>");
  auto w = body.find("<li><a href=\"/v/5/bearbeiten\"> Web</a>: Nur eins</li>");
  // Both positions must be real before they are compared: npos is the largest value, so a missing
  // second line would pass the order check.
  ASSERT_NE(k, std::string::npos);
  ASSERT_NE(w, std::string::npos);
  EXPECT_LT(k, w);
  // The colon after the link marks a line of the open-points list, so other links to the complete
  // entry do not disturb this check.
  EXPECT_FALSE(hat(body, "/v/4/bearbeiten\">V-002 Personal</a>:"));

  // Without gaps there is no open-points card.
  s = seite_mit({eintrag("3", "V-001", "Kunden")}, {{}});
  EXPECT_FALSE(hat(html(s), "Offene Punkte vor der Weitergabe"));
}

TEST(MandantSeite, StammdatenKastenJeRolle) {
  // The role decides the paragraph cited: 1 for the controller, 2 for the processor. The first
  // pair is spelled out so that the element type can be deduced for the second.
  for (const auto& [rolle, abs] : {std::pair{"Verantwortlicher", "1"}, {"Auftragsverarbeiter", "2"}}) {
    auto s = seite_mit({}, {});
    s.mandant = firma(rolle);
    // firma() does have a name and an address, so the box has to print the list it is given and
    // not examine the record again.
    s.stamm_luecken = {"Name", "Anschrift", "Kontaktdaten"};
    auto body = html(s);
    EXPECT_TRUE(hat(body, std::string("<div class=\"err noprint\">Stammdaten unvollständig – es fehlen: Name, "
                                      "Anschrift, Kontaktdaten (Art. 30 Abs. ") +
                              abs + " lit. a).</div>"));
    // The section is unfolded only while master data is missing; the complete page below must lack
    // the open attribute.
    EXPECT_TRUE(hat(body, "id=\"stammdaten\" open>"));
  }
  auto body = html(seite_mit({}, {}));
  EXPECT_FALSE(hat(body, "Stammdaten unvollständig"));
  EXPECT_FALSE(hat(body, "id=\"stammdaten\" open"));
}

TEST(MandantSeite, StarterKnopfUndTomWarnung) {
  auto s = seite_mit({eintrag("1", "V-001", "A")}, {{}});
  s.fehlende_beispiele = 3;
  // The angle brackets show that the warning is escaped when it is rendered.
  s.tom_warnung = "Warnung <TOM>";
  auto body = html(s);
  EXPECT_TRUE(hat(body, ">Weitere Beispieleinträge ergänzen (3)</button>"));
  EXPECT_TRUE(hat(body, "<div class=\"err noprint\">Warnung &lt;TOM&gt;</div>"));
  s.fehlende_beispiele = 0;
  s.tom_warnung.reset();
  body = html(s);
  EXPECT_FALSE(hat(body, "/starter"));
  // This searches the whole page, so the template may not use the word "Warnung" elsewhere.
  EXPECT_FALSE(hat(body, "Warnung"));
}

// --- annex read functions over a real database ---------------------------

namespace {
// The id must be read straight after the insert, on the same connection, before another insert
// replaces it.
std::int64_t einfuegen(db::Verbindung& con, const std::string& sql, const std::vector<db::Param>& p) {
  con.ausfuehren(sql, p);
  return con.letzte_id();
}
}  // namespace

TEST(MandantAnhaenge, AktiveAvvNurUeberAktiveVertraegeDesUnternehmens) {
  TestServer s;
  auto con = s.db();
  auto m1 = einfuegen(con, "INSERT INTO mandant (name, created) VALUES ('A', 'x')", {});
  auto m2 = einfuegen(con, "INSERT INTO mandant (name, created) VALUES ('B', 'x')", {});
  auto v = [&](std::int64_t mid) {
    return einfuegen(con, "INSERT INTO verarbeitung (mandant_id, updated) VALUES (?, 'x')", {mid});
  };
  auto a = v(m1), b = v(m1), c = v(m1), fremd = v(m2);
  auto vertrag = [&](std::int64_t mid, const char* status) {
    return einfuegen(con, "INSERT INTO avv (mandant_id, status, created) VALUES (?, ?, 'x')", {mid, status});
  };
  auto aktiv1 = vertrag(m1, "Aktiv"), aktiv2 = vertrag(m1, "Aktiv"), gekuendigt = vertrag(m1, "Gekündigt");
  // The status is compared exactly, so lower-case "aktiv" does not count as active.
  auto klein = vertrag(m1, "aktiv"), anderer = vertrag(m2, "Aktiv");
  auto link = [&](std::int64_t avv, std::int64_t vid) {
    con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)", {avv, vid});
  };
  // Two active contracts cover the same activity, yet it appears once because the result is a set.
  // Of the others, b hangs on a terminated contract, c on the lower-case one, and fremd belongs to
  // the second company.
  link(aktiv1, a);
  link(aktiv2, a);
  link(gekuendigt, b);
  link(klein, c);
  link(anderer, fremd);
  con.commit();
  EXPECT_EQ(aktive_avv(con, m1), (std::set<std::int64_t>{a}));
  EXPECT_EQ(aktive_avv(con, m2), (std::set<std::int64_t>{fremd}));
}

TEST(MandantAnhaenge, TomErfasst) {
  struct Fall {
    const char* daten;  // nullptr: no row
    bool erfasst;
  };
  // One selected measure is enough, even one the catalogue no longer has, and so is one supplement
  // with visible text. Missing keys, empty lists and mere white space count as nothing recorded.
  const Fall faelle[] = {
      {nullptr, false},
      {R"({"auswahl": [], "ergaenzung": {"zutritt": "", "zugang": ""}})", false},
      {R"({"auswahl": [], "ergaenzung": {"zutritt": "  \n\t "}})", false},
      {R"({})", false},
      {R"({"auswahl": ["Alarmanlage"], "ergaenzung": {}})", true},
      {R"({"auswahl": ["Nicht mehr im Katalog"]})", true},
      {R"({"ergaenzung": {"pruefung": " jährlich "}})", true},
  };
  for (const auto& f : faelle) {
    // A fresh database per case keeps the row of one case from being seen by the next.
    TestServer s;
    auto con = s.db();
    auto mid = einfuegen(con, "INSERT INTO mandant (name, created) VALUES ('A', 'x')", {});
    if (f.daten)
      con.ausfuehren("INSERT INTO tom (mandant_id, daten, updated) VALUES (?, ?, 'x')", {mid, f.daten});
    con.commit();
    EXPECT_EQ(tom_erfasst(con, mid), f.erfasst) << (f.daten ? f.daten : "(keine Zeile)");
  }
  TestServer s;
  auto con = s.db();
  auto mid = einfuegen(con, "INSERT INTO mandant (name, created) VALUES ('A', 'x')", {});
  con.ausfuehren("INSERT INTO tom (mandant_id, daten, updated) VALUES (?, '[1, 2]', 'x')", {mid});
  con.commit();
  // A document that is not a JSON object reads as nothing recorded.
  EXPECT_FALSE(tom_erfasst(con, mid));
}

TEST(MandantAnhaenge, TomVerweisOhneToms) {
  const std::string warnung =
      "Einträge verweisen auf die allgemeinen TOMs, diese sind aber noch nicht erfasst (Menü „TOMs“).";
  Datensatz m = firma();
  // Only the second row refers to the general TOMs, so the search must go past the first row,
  // include archived entries and accept further text after the reference.
  std::vector<Datensatz> rows = {{{"toms", "Eigene Maßnahmen"}, {"status", "Aktiv"}},
                                 {{"toms", "Siehe allgemeine TOMs (Anhang); zusätzlich Zugriff nur für die "
                                           "Buchhaltung"},
                                  {"status", "Archiviert"}}};
  EXPECT_EQ(tom_verweis_ohne_toms(m, rows, false), warnung);
  EXPECT_EQ(tom_verweis_ohne_toms(m, rows, true), std::nullopt);
  // The reference is matched with its exact capitals; in this spelling no row refers to the
  // general TOMs any more.
  rows[1]["toms"] = "siehe Allgemeine toms";
  EXPECT_EQ(tom_verweis_ohne_toms(m, rows, false), std::nullopt);
  EXPECT_EQ(tom_verweis_ohne_toms(m, {}, false), std::nullopt);
}

TEST(MandantAnhaenge, AuditStatus) {
  // A fixed day keeps the results independent of the clock.
  const Tag heute{2026, 6, 15};
  // Going through day numbers carries the offset correctly over month and year ends: tag(1) is
  // 2026-06-16.
  auto tag = [&](int delta) { return iso_tag(tag_aus_tagen(tage_seit_epoche(heute) + delta)); };
  auto audit = [](const std::string& datum, const std::string& naechstes, const std::string& ergebnis = "") {
    return Datensatz{{"datum", datum}, {"naechstes", naechstes}, {"ergebnis", ergebnis}};
  };
  struct Fall {
    std::vector<Datensatz> liste;
    bool ueberfaellig;
    std::optional<std::string> faellig_am;
  };
  // A planned date decides if there is one; otherwise the audit is due 365 days after its date, so
  // 400 days ago gives 35 days late. Due today is not yet overdue. No audit at all is overdue
  // without a due date, whereas an audit without any date is not overdue.
  const Fall faelle[] = {
      {{}, true, std::nullopt},
      {{audit(tag(-400), "")}, true, tag(-35)},
      {{audit(tag(-365), "")}, false, tag(0)},
      {{audit(tag(-366), "")}, true, tag(-1)},
      {{audit(tag(-400), tag(1))}, false, tag(1)},
      {{audit(tag(-400), tag(0))}, false, tag(0)},
      {{audit(tag(-10), tag(-1))}, true, tag(-1)},
      // An invalid planned date does not fall back to the audit date.
      {{audit(tag(-800), "2025-02-30")}, false, std::nullopt},
      {{audit("", "")}, false, std::nullopt},
  };
  for (const auto& f : faelle) {
    auto st = audit_status_aus(f.liste, heute);
    EXPECT_EQ(st.ueberfaellig, f.ueberfaellig) << (f.liste.empty() ? "leer" : wert(f.liste[0], "datum"));
    EXPECT_EQ(st.faellig_am ? std::optional<std::string>(iso_tag(*st.faellig_am)) : std::nullopt, f.faellig_am);
    // The latest audit is set whenever the list has one, even if that audit has no usable date.
    EXPECT_EQ(st.letztes.has_value(), !f.liste.empty());
  }
  // Open measures count over every audit, not only the latest.
  auto st = audit_status_aus({audit(tag(-1), "", "Ohne Feststellungen"),
                              audit(tag(-100), "", AUDIT_MASSNAHMEN_OFFEN),
                              audit(tag(-200), "", "Feststellungen – Maßnahmen erledigt")},
                             heute);
  EXPECT_EQ(st.offen.size(), 1u);
  EXPECT_EQ(wert(*st.letztes, "datum"), tag(-1));
}

TEST(MandantAnhaenge, AuditsNeuesteZuerstBeiGleichemDatumHoehereId) {
  TestServer s;
  auto con = s.db();
  auto mid = einfuegen(con, "INSERT INTO mandant (name, created) VALUES ('A', 'x')", {});
  auto a = [&](const char* datum, const char* pruefer) {
    return einfuegen(con, "INSERT INTO audit (mandant_id, datum, pruefer, created) VALUES (?, ?, ?, 'x')",
                     {mid, datum, pruefer});
  };
  // The dates are inserted out of order, and two are equal: "zweiter" has the higher id and must
  // come before "erster".
  a("2025-03-01", "erster");
  a("2025-05-01", "neuester");
  a("2025-03-01", "zweiter");
  a("2024-12-31", "alt");
  con.commit();
  auto liste = audits(con, mid);
  ASSERT_EQ(liste.size(), 4u);
  EXPECT_EQ(wert(liste[0], "pruefer"), "neuester");
  EXPECT_EQ(wert(liste[1], "pruefer"), "zweiter");
  EXPECT_EQ(wert(liste[2], "pruefer"), "erster");
  EXPECT_EQ(wert(liste[3], "pruefer"), "alt");
}
