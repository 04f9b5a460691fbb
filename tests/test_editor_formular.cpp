// The entry form as the browser receives it: proposals, sections, stars,
// help lines, suggestion buttons and the edit-only actions.
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The markup of one field block (from its label to the next field).
std::string feld_block(const std::string& html, const std::string& key) {
  // The label marks the start of a block. A field that is not on the page yields an empty string,
  // which the role test uses to skip it.
  auto a = html.find("<label for=\"" + key + "\">");
  if (a == std::string::npos) return {};
  // The closing quote is left out on purpose: the search has to stop at blocks of class "field" as
  // well as "field wide". After the last field there is no further block, and the text runs to the
  // end of the page.
  auto e = html.find("<div class=\"field", a);
  return html.substr(a, e == std::string::npos ? std::string::npos : e - a);
}

// Looks for the star within the label alone, so the same markup further down in the block does not
// count. For a missing field the block is empty and the answer is false.
bool hat_stern(const std::string& html, const std::string& key) {
  std::string b = feld_block(html, key);
  return b.substr(0, b.find("</label>")).find("class=\"pflicht\" title=\"Pflichtangabe\"") != std::string::npos;
}

}  // namespace

// Opens the form for a client without entries, which is why the proposed number is V-001, and
// checks the starting values and the absence of what belongs to a stored entry.
TEST(EditorFormular, NeuesFormularSchlaegtNummerUndStartwerteVor) {
  Register r;
  auto res = r.b.get(r.neu());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto& h = res->body;
  EXPECT_NE(h.find("<title>Neue Verarbeitungstätigkeit</title>"), std::string::npos);
  EXPECT_NE(h.find("<h1>Neue Verarbeitungstätigkeit</h1>"), std::string::npos);
  EXPECT_NE(h.find("<a href=\"/mandant/" + std::to_string(r.mid) + "\">← Muster GmbH</a>"), std::string::npos);
  EXPECT_NE(h.find("action=\"/mandant/" + std::to_string(r.mid) + "/neu\""), std::string::npos);
  EXPECT_EQ(feldwert(h, "nr"), "V-001");
  EXPECT_EQ(feldwert(h, "status"), "Entwurf");
  EXPECT_EQ(feldwert(h, "besondere"), "Nein");
  EXPECT_EQ(feldwert(h, "dsfa"), "Prüfen");
  EXPECT_NE(element(h, "dsfa").find("<option value=\"Prüfen\" selected>"), std::string::npos);
  // No TOMs are recorded, so the general TOM reference is not proposed.
  EXPECT_EQ(feldwert(h, "toms"), "");
  // feldwert returns an optional, so comparing with an empty text demands that the field is there
  // and has no content; a missing field fails too.
  for (const char* leer : {"bezeichnung", "zweck", "letzte_pruefung", "notizen", "herkunft"})
    EXPECT_EQ(feldwert(h, leer), "") << leer;
  // A new form has no version stamp and no actions on a stored entry.
  EXPECT_EQ(h.find("name=\"stand\""), std::string::npos);
  EXPECT_EQ(h.find("/kopieren"), std::string::npos);
  EXPECT_EQ(h.find("/loeschen"), std::string::npos);
  EXPECT_EQ(h.find("/historie"), std::string::npos);
}

// Creates a client for each role and compares the stars on the form with the list of mandatory
// fields for that role. The number in the legend has to follow the role as well: paragraph 1 for
// controllers, paragraph 2 for processors.
TEST(EditorFormular, SterneUndAuftraggeberFolgenDerRolle) {
  struct Fall {
    std::string rolle, abs;
    std::vector<std::string> pflicht;
    bool auftraggeber_da;
  };
  const std::vector<Fall> faelle = {
      {"Verantwortlicher", "1", PFLICHT_V, false},
      {"Auftragsverarbeiter", "2", PFLICHT_AV, true},
      {"", "1", PFLICHT_V, false},  // an empty role of an old file counts as controller
  };
  for (const auto& f : faelle) {
    Register r(f.rolle);
    const std::string h = r.b.get(r.neu())->body;
    EXPECT_NE(h.find("= Pflichtangabe nach Art. 30 Abs. " + f.abs + " DSGVO. Unter jedem Feld steht ein Beispiel – "
                     "„übernehmen“ setzt es ein, die Knöpfe fügen typische Angaben hinzu."),
              std::string::npos)
        << f.rolle;
    EXPECT_EQ(feldwert(h, "auftraggeber").has_value(), f.auftraggeber_da) << f.rolle;
    std::set<std::string> erwartet(f.pflicht.begin(), f.pflicht.end());
    // The name is expected with a star whatever the role. As the expectation is a set, it would do
    // no harm if a list already held it.
    erwartet.insert("bezeichnung");
    for (const auto& key : FIELD_KEYS) {
      // Fields not shown for this role have no label to look at, such as the one checked by the
      // line on auftraggeber above.
      if (feld_block(h, key).empty()) continue;
      // Works in both directions: a missing star fails, and so does a star on a field that is not
      // mandatory.
      EXPECT_EQ(hat_stern(h, key), erwartet.count(key) > 0) << f.rolle << " " << key;
    }
  }
}

// A controller's new form leaves this field out, as the role test shows. If an entry holds a
// value, the field must appear so that the value can be seen and edited, but it does not become
// mandatory.
TEST(EditorFormular, AuftraggeberBleibtSichtbarWennGefuellt) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Alt"}, {"auftraggeber", "Kunde AG"}});
  const std::string h = r.b.get(v_pfad(vid, "bearbeiten"))->body;
  EXPECT_EQ(feldwert(h, "auftraggeber"), "Kunde AG");
  EXPECT_FALSE(hat_stern(h, "auftraggeber"));
}

TEST(EditorFormular, SteuerelementeNachFeldart) {
  Register r;
  const std::string h = r.b.get(r.neu())->body;
  EXPECT_NE(element(h, "bezeichnung").find("type=\"text\""), std::string::npos);
  EXPECT_NE(element(h, "bezeichnung").find(" required"), std::string::npos);
  // The blank before the word belongs to the search text: it finds the attribute itself and not a
  // longer name that ends in it.
  EXPECT_EQ(element(h, "nr").find(" required"), std::string::npos);
  // The empty mandatory field is marked as an open point as well.
  EXPECT_NE(element(h, "zweck")
                .find("<textarea name=\"zweck\" id=\"zweck\" rows=\"2\" aria-invalid=\"true\" "
                      "aria-describedby=\"offen-1\">"),
            std::string::npos);
  EXPECT_NE(element(h, "letzte_pruefung").find("type=\"date\""), std::string::npos);
  // Compared as a whole, so the order of the options, their values and the single preselection are
  // all fixed.
  EXPECT_EQ(element(h, "status"),
            "<select name=\"status\" id=\"status\"><option value=\"Entwurf\" selected>Entwurf</option>"
            "<option value=\"Aktiv\">Aktiv</option><option value=\"Archiviert\">Archiviert</option></select>");
  // Text areas span the form, single-line fields take one column.
  EXPECT_NE(h.find("<div class=\"field wide\">\n<label for=\"zweck\">"), std::string::npos);
  // The line break ties the label to the block directly before it, so the class checked is the one
  // of this field and not of a neighbour.
  EXPECT_NE(h.find("<div class=\"field\">\n<label for=\"systeme\">"), std::string::npos);
}

// Saves entries with different additional fields and checks whether their block starts open. The
// dash is a placeholder and does not count as a value, while a real answer such as "Ja" opens the
// block. Filled notes leave it closed, because they stand in the main part.
TEST(EditorFormular, ZusatzangabenOffenNurMitEchtemWert) {
  struct Fall {
    Felder felder;
    bool offen;
  };
  const std::vector<Fall> faelle = {
      {{{"av_vertrag", "–"}, {"automatisiert", "–"}}, false},
      {{{"av_vertrag", "Ja"}}, true},
      {{{"herkunft", "Direkt vom Kunden"}}, true},
      {{{"notizen", "nur Hauptteil"}}, false},
  };
  // One client serves all cases; each case adds an entry of its own and opens that one.
  Register r;
  const std::string summary = "<summary>Zusatzangaben (optional – nicht Pflicht nach Art. 30, hilfreich als "
                              "Nachweis nach Art. 5 Abs. 2)</summary>";
  for (const auto& f : faelle) {
    // A copy, because the case is constant and the name is added to it. The failure message prints
    // the case as written in the table, without the added name.
    Felder felder = f.felder;
    felder["bezeichnung"] = "x";
    auto vid = verarbeitung_anlegen(r.s, r.mid, felder);
    const std::string h = r.b.get(v_pfad(vid, "bearbeiten"))->body;
    auto s = h.find(summary);
    ASSERT_NE(s, std::string::npos);
    // Searching backwards from the summary finds the tag that opens its block. The piece cut out
    // ends where the summary begins, so " open" can come from the attributes of that tag but not
    // from the content of the block.
    std::string details = h.substr(h.rfind("<details", s), s - h.rfind("<details", s));
    EXPECT_EQ(details.find(" open") != std::string::npos, f.offen) << ::testing::PrintToString(f.felder);
    // The eight additional fields stand inside the collapsible block, the others before it.
    for (const auto& feld : FIELDS) {
      // Fields missing from this page are skipped. For the others the position relative to the
      // summary must agree with the zusatz flag: behind it for additional fields, before it for
      // the rest.
      auto p = h.find("id=\"" + feld.key + "\"");
      if (p == std::string::npos) continue;
      EXPECT_EQ(p > s, feld.zusatz) << feld.key;
    }
  }
}

// Checks the help below the fields in raw markup: the hint, the example with its button, and the
// suggestion buttons. The two kinds of button differ in data-art, "ersetzen" for the complete
// example and "anhaengen" for a single suggestion.
TEST(EditorFormular, HilfezeileVorschlaegeUndUebernehmen) {
  Register r;
  const std::string h = r.b.get(r.neu())->body;
  // A hint that is only an example is hidden when there is a real example.
  EXPECT_NE(feld_block(h, "nr").find("z. B. V-001"), std::string::npos);
  // This field has a full example, so its short hint beginning with "z. B." must be gone; the
  // number above has no such example and keeps the hint.
  EXPECT_EQ(feld_block(h, "betroffene").find("z. B. Kunden, Mitarbeiter"), std::string::npos);
  EXPECT_EQ(feld_block(h, "bezeichnung").find("z. B. Kundenverwaltung"), std::string::npos);
  EXPECT_NE(feld_block(h, "zweck").find("Wozu werden die Daten verarbeitet? (Art. 30 Abs. 1 lit. b)"),
            std::string::npos);
  EXPECT_NE(feld_block(h, "betroffene")
                .find("<span class=\"bsp\">Beispiel: Kunden, Interessenten, Ansprechpartner bei Lieferanten</span> "
                      "<button type=\"button\" class=\"link\" data-art=\"ersetzen\" data-ziel=\"betroffene\" "
                      "data-text=\"Kunden, Interessenten, Ansprechpartner bei Lieferanten\">übernehmen</button>"),
            std::string::npos);
  // Suggestions become plain buttons that never submit the form.
  EXPECT_NE(feld_block(h, "betroffene")
                .find("<button type=\"button\" data-art=\"anhaengen\" data-ziel=\"betroffene\" "
                      "data-text=\"Kunden\">+ Kunden</button>"),
            std::string::npos);
  // A select field shows its example without "übernehmen".
  std::string besondere = feld_block(h, "besondere");
  EXPECT_NE(besondere.find("Beispiel: „Ja“ z. B. bei Gesundheitsdaten"), std::string::npos);
  EXPECT_EQ(besondere.find("übernehmen"), std::string::npos);
  // Fields without any help have no help line.
  EXPECT_EQ(feld_block(h, "status").find("class=\"hilfe\""), std::string::npos);
  // Every button of a field is of type button; only "Speichern" submits the form.
  auto anfang = h.find("<form method=\"post\" action=\"" + r.neu() + "\"");
  // Without this stop a missing form would let substr start beyond the end of the text and throw.
  ASSERT_NE(anfang, std::string::npos);
  // Cut at the first closing tag after the start, so buttons in other forms of the page are not
  // counted.
  std::string formular = h.substr(anfang, h.find("</form>", anfang) - anfang);
  size_t knoepfe = 0, absenden = 0;
  // Continues one character behind the last hit; starting at the hit itself would find the same
  // button again without end.
  for (size_t p = formular.find("<button"); p != std::string::npos; p = formular.find("<button", p + 1)) {
    ++knoepfe;
    // Both search texts are 22 characters long, the second one including the blank after the type.
    // A button without a type would submit the form in HTML, and it fails here because it matches
    // neither text.
    if (formular.compare(p, 22, "<button type=\"submit\">") == 0) ++absenden;
    else EXPECT_EQ(formular.compare(p, 22, "<button type=\"button\" "), 0) << formular.substr(p, 80);
  }
  // Makes sure the loop saw the many suggestion buttons; with hardly any found, the check on their
  // type would say little.
  EXPECT_GT(knoepfe, 20u);
  EXPECT_EQ(absenden, 1u);
}

// Opens a stored entry whose values are awkward on purpose: markup characters in the name, a line
// break in the purpose, and a selection that is not among the options.
TEST(EditorFormular, BearbeitenZeigtGespeicherteWerteUndAktionen) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid,
                                  {{"nr", "V-004"},
                                   {"bezeichnung", "Lohn <\"&'> Verrechnung"},
                                   {"zweck", "Zeile 1\nZeile 2"},
                                   {"status", "Aktiv"},
                                   {"besondere", "Gelöscht"}});
  auto res = r.b.get(v_pfad(vid, "bearbeiten"));
  ASSERT_EQ(res->status, 200);
  const auto& h = res->body;
  EXPECT_NE(h.find("<title>Verarbeitungstätigkeit bearbeiten</title>"), std::string::npos);
  EXPECT_EQ(feldwert(h, "nr"), "V-004");
  EXPECT_EQ(feldwert(h, "bezeichnung"), "Lohn <\"&'> Verrechnung");
  EXPECT_EQ(feldwert(h, "zweck"), "Zeile 1\nZeile 2");
  EXPECT_EQ(feldwert(h, "status"), "Aktiv");
  // A stored value that is no option selects nothing; the browser shows the first.
  EXPECT_EQ(element(h, "besondere").find(" selected"), std::string::npos);
  // The stamp comes from the stored entry and travels in a hidden field, so it is sent back
  // together with the form. A new form has none, as the first test checks.
  EXPECT_NE(h.find("<input type=\"hidden\" name=\"stand\" value=\"2024-01-02T03:04:05\">"), std::string::npos);
  EXPECT_NE(h.find("action=\"" + v_pfad(vid, "bearbeiten") + "\""), std::string::npos);
  // Copying changes data and is reachable by POST, hence a form with a button; the history is a
  // page to read and gets a plain link.
  EXPECT_NE(h.find("<form method=\"post\" action=\"" + v_pfad(vid, "kopieren") +
                   "\"><button type=\"submit\" class=\"secondary\" title=\"Neue Verarbeitung mit diesen Angaben als "
                   "Vorlage anlegen\">Als Vorlage kopieren</button></form>"),
            std::string::npos);
  EXPECT_NE(h.find("<a class=\"btn secondary\" href=\"" + v_pfad(vid, "historie") + "\">Historie</a>"),
            std::string::npos);
  // Deleting asks first: if the question is declined, confirm returns false and the browser does
  // not send the form. The text also tells the user that the history stays, which the test of the
  // delete action confirms.
  EXPECT_NE(h.find("action=\"" + v_pfad(vid, "loeschen") +
                   "\" onsubmit=\"return confirm('Eintrag wirklich löschen? Die Historie dazu bleibt "
                   "erhalten.');\"><button type=\"submit\" class=\"danger\">Eintrag löschen</button>"),
            std::string::npos);
}
