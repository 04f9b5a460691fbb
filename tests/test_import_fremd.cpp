// Foreign spreadsheets over HTTP: the consultant-style template (title
// rows, merged headings, umlauts, line breaks, a date cell, columns without
// a field), a column assigned in the preview, sheet choice, and a workbook
// written part by part with inline strings, rich text runs, formulas with
// cached values and a 1904 date system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "import/datei.h"
#include "import_vorlage.h"
#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

std::string vorlage() {
  TempOrdner t;
  vorlage_schreiben(t / "vorlage.xlsx");
  return datei_lesen(t / "vorlage.xlsx");
}

struct Fremd : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t mid = firma_anlegen(s);
};

}  // namespace

TEST_F(Fremd, VorlageMitVorschauUndZuordnung) {
  auto v = hochladen(b, mid, "VVT Vorlage Kammer.xlsx", vorlage());
  ASSERT_TRUE(v);
  ASSERT_EQ(v->status, 200);
  const std::string& html = v->body;
  // The instructions sheet has no header; the register sheet is taken.
  EXPECT_TRUE(enthaelt_text(html, "Tabellenblatt „Verzeichnis VVT“, Kopfzeile in Zeile 5"));
  EXPECT_TRUE(enthaelt_text(html, "3 neu, 0 aktualisiert, 0 unverändert, 0 übersprungen"));
  EXPECT_TRUE(enthaelt_text(html, "Verantwortliche Abteilung <span class=\"badge warn\">nicht erkannt</span>"));
  // Numbers: the file's "1" and "2" are kept, the row without one gets the next.
  EXPECT_TRUE(enthaelt_text(html, "<td style=\"white-space:nowrap\">V-001</td>"));
  EXPECT_TRUE(enthaelt_text(html, "Kategorien von Empfängern; Übermittlung in Drittländer"));
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);

  // "Verantwortliche Abteilung" is column J: assigned to "Intern zuständig".
  auto neu = b.post(pfad(mid, "/import/vorschau"), vorschau_felder(html, {{"spalte_9", "zustaendig"}}));
  ASSERT_TRUE(neu);
  ASSERT_EQ(neu->status, 200);
  auto r = bestaetigen(b, mid, neu->body, {{"spalte_9", "zustaendig"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302) << r->body.substr(0, 3000);
  auto seite = b.get(r->get_header_value("Location"));
  ASSERT_TRUE(seite);
  EXPECT_TRUE(enthaelt_text(seite->body, "3 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 0 unverändert."));

  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 3u);
  // ORDER BY nr: "1", "2", "V-001".
  EXPECT_EQ(t[0].at("nr"), "1");
  EXPECT_EQ(t[0].at("bezeichnung"), "Lohn- und Gehaltsabrechnung");
  EXPECT_EQ(t[0].at("zweck"), "Abrechnung der Löhne\nMeldungen an die ÖGK");
  EXPECT_EQ(t[0].at("betroffene"), "Mitarbeiter, Lehrlinge");
  EXPECT_EQ(t[0].at("empfaenger"), "Steuerberatung, Finanzamt, ÖGK");
  EXPECT_EQ(t[0].at("loeschfrist"), "7 Jahre (§ 132 BAO)");
  EXPECT_EQ(t[0].at("besondere"), "Ja");
  EXPECT_EQ(t[0].at("letzte_pruefung"), "2025-03-01");
  EXPECT_EQ(t[0].at("zustaendig"), "Büro");
  EXPECT_EQ(t[0].at("notizen"), "Bemerkung intern: Jährlich mit der Steuerberaterin abstimmen");
  EXPECT_EQ(t[0].at("status"), "Entwurf");
  EXPECT_EQ(t[0].at("dsfa"), "Prüfen");
  EXPECT_EQ(t[1].at("zweck"), "Angebote, Aufträge,\nRechnungen");
  EXPECT_EQ(t[1].at("besondere"), "Nein");
  EXPECT_EQ(t[2].at("nr"), "V-001");
  EXPECT_EQ(t[2].at("bezeichnung"), "Videoüberwachung Lager");
  // A German date text is stored in ISO form; an answer that is no option
  // goes into the notes with its label instead of being lost.
  EXPECT_EQ(t[2].at("letzte_pruefung"), "2024-02-03");
  EXPECT_EQ(t[2].at("besondere"), "Nein");
  EXPECT_EQ(t[2].at("notizen"), "Besondere Datenkategorien (Art. 9/10)?: vielleicht");
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie WHERE aktion = 'angelegt' AND benutzer = 'admin'"), 3);

  // The same file again: the numbered rows are unchanged, and so is the row
  // without a number, recognised by its designation, which is unique in the
  // file and in the register; the preview says what it matched by.
  auto wieder = hochladen(b, mid, "VVT Vorlage Kammer.xlsx", vorlage());
  ASSERT_TRUE(wieder);
  auto zugeordnet = b.post(pfad(mid, "/import/vorschau"), vorschau_felder(wieder->body, {{"spalte_9", "zustaendig"}}));
  ASSERT_TRUE(zugeordnet);
  EXPECT_TRUE(enthaelt_text(zugeordnet->body, "0 neu, 0 aktualisiert, 3 unverändert"));
  EXPECT_TRUE(enthaelt_text(zugeordnet->body, "(erkannt an der Bezeichnung, die Zeile hat keine Nr.)"));
  EXPECT_TRUE(enthaelt_text(zugeordnet->body, "(erkannt an der Nr.)"));
}

// The committed copy the browser tests upload is the workbook this test
// builds (same sheets and cells); TAVERDO_VORLAGE_SCHREIBEN rewrites it.
TEST(ImportVorlage, Datei) {
  const std::string pfad = std::string(TAVERDO_QUELLEN) + "/tests/browser/vorlage.xlsx";
  if (const char* ziel = std::getenv("TAVERDO_VORLAGE_SCHREIBEN")) vorlage_schreiben(ziel);
  ASSERT_TRUE(std::filesystem::exists(pfad));
  ImportQuelle gebaut, abgelegt;
  const std::string a = vorlage(), c = datei_lesen(pfad);
  import_lesen(a, std::nullopt, gebaut);
  import_lesen(c, std::nullopt, abgelegt);
  EXPECT_EQ(gebaut.blaetter, abgelegt.blaetter);
  ASSERT_EQ(gebaut.tabelle.zeilen.size(), abgelegt.tabelle.zeilen.size());
  for (size_t i = 0; i < gebaut.tabelle.zeilen.size(); ++i)
    EXPECT_EQ(gebaut.tabelle.zeilen[i].zellen, abgelegt.tabelle.zeilen[i].zellen) << i;
}

TEST_F(Fremd, MappeAusTeilen) {
  const std::string sst = XML_KOPF + "<sst xmlns=\"" + NS_MAIN +
                          "\" count=\"3\" uniqueCount=\"3\">"
                          "<si><t>Bezeichnung</t></si>"
                          "<si><r><rPr><b/></rPr><t>Fett</t></r><r><t xml:space=\"preserve\"> und </t></r>"
                          "<r><rPr><i/></rPr><t>kursiv</t></r><rPh><t>ふりがな</t></rPh></si>"
                          "<si><t>Zeile_x000D_\nzwei _x005F_x0041_</t></si></sst>";
  const std::string stile = XML_KOPF + "<styleSheet xmlns=\"" + NS_MAIN +
                            "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"[$-407]d/ mmmm yyyy;@\"/>"
                            "</numFmts><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>"
                            "<xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  // Rows with x: prefixed elements, as some writers produce them.
  const std::string blatt =
      XML_KOPF + "<x:worksheet xmlns:x=\"" + NS_MAIN + "\"><x:sheetData>" +
      "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>Nr</x:t></x:is></x:c>"
      "<x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c>"
      "<x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t>Zweck</x:t></x:is></x:c>"
      "<x:c r=\"D2\" t=\"inlineStr\"><x:is><x:t>Löschfrist</x:t></x:is></x:c>"
      "<x:c r=\"E2\" t=\"inlineStr\"><x:is><x:t>Geprüft am</x:t></x:is></x:c>"
      "<x:c r=\"F2\" t=\"inlineStr\"><x:is><x:t>Empfänger</x:t></x:is></x:c>"
      "<x:c r=\"G2\" t=\"inlineStr\"><x:is><x:t>Rechtsgrundlage</x:t></x:is></x:c></x:row>"
      "<x:row r=\"3\"><x:c r=\"A3\"><x:v>7</x:v></x:c><x:c r=\"B3\" t=\"s\"><x:v>1</x:v></x:c>"
      "<x:c r=\"C3\" t=\"str\"><x:f>CONCATENATE(\"=\",\"1+1\")</x:f><x:v>=1+1</x:v></x:c>"
      "<x:c r=\"D3\"><x:f>SUM(1,2)</x:f><x:v>3</x:v></x:c>"
      "<x:c r=\"E3\" s=\"1\"><x:v>45717.75</x:v></x:c>"
      "<x:c r=\"F3\" t=\"s\"><x:v>2</x:v></x:c>"
      "<x:c r=\"G3\"><x:f>NOW()</x:f></x:c></x:row>"
      "<x:row r=\"4\"><x:c r=\"A4\" t=\"b\"><x:v>1</x:v></x:c><x:c r=\"B4\" t=\"inlineStr\"><x:is><x:t>Zweite</x:t>"
      "</x:is></x:c><x:c r=\"E4\" s=\"2\"><x:v>0</x:v></x:c><x:c r=\"F4\" t=\"e\"><x:v>#NV</x:v></x:c></x:row>"
      "</x:sheetData></x:worksheet>";
  std::string datei = zip_bauen(mappe_teile({{"Daten", blatt}}, sst, stile, "<workbookPr date1904=\"1\"/>"));
  std::string seite = importieren(b, mid, "teile.xlsx", datei);
  EXPECT_TRUE(enthaelt_text(seite, "2 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 0 unverändert."));
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].at("nr"), "7");
  EXPECT_EQ(t[0].at("bezeichnung"), "Fett und kursiv");
  EXPECT_EQ(t[0].at("zweck"), "=1+1");  // the cached value as text, never evaluated
  EXPECT_EQ(t[0].at("loeschfrist"), "3");
  EXPECT_EQ(t[0].at("letzte_pruefung"), "2029-03-02");  // 1904 system: day 45717
  EXPECT_EQ(t[0].at("empfaenger"), "Zeile\nzwei _x0041_");  // line ends as the editor stores them
  EXPECT_EQ(t[0].at("rechtsgrundlage"), "");  // a formula without cached value
  EXPECT_EQ(t[1].at("nr"), "WAHR");
  EXPECT_EQ(t[1].at("empfaenger"), "#NV");
  // Day 0 of the 1904 system in a date-formatted cell.
  EXPECT_EQ(t[1].at("letzte_pruefung"), "1904-01-01");
}

TEST_F(Fremd, BlattWahl) {
  auto kopf = [](const std::string& bez) {
    return blatt_xml("<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") + "</row><row r=\"2\">" +
                     zelle("A2", "V-010") + zelle("B2", bez) + "</row>");
  };
  std::string datei = zip_bauen(mappe_teile({{"Deckblatt", blatt_xml("<row r=\"1\">" + zelle("A1", "Titel") + "</row>")},
                                             {"Büro", kopf("Aus Büro")},
                                             {"Lager", kopf("Aus Lager")}}));
  auto v = hochladen(b, mid, "blaetter.xlsx", datei);
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "<option value=\"1\" selected>Büro</option>"));
  EXPECT_TRUE(enthaelt_text(v->body, "Aus Büro"));
  auto lager = b.post(pfad(mid, "/import/vorschau"), vorschau_felder(v->body, {{"blatt", "2"}}));
  ASSERT_TRUE(lager);
  EXPECT_TRUE(enthaelt_text(lager->body, "Aus Lager"));
  // The cover sheet has no header row: the message, and the choice stays.
  auto deckblatt = b.post(pfad(mid, "/import/vorschau"), vorschau_felder(v->body, {{"blatt", "0"}}));
  ASSERT_TRUE(deckblatt);
  EXPECT_TRUE(enthaelt_text(deckblatt->body, "keine Kopfzeile"));
  EXPECT_TRUE(enthaelt_text(deckblatt->body, "<option value=\"2\">Lager</option>"));
  auto r = bestaetigen(b, mid, lager->body);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("bezeichnung"), "Aus Lager");
}

// A CSV file as German spreadsheet programs save it: Windows-1252, ";",
// other headings, an unknown column into the notes; imported by a user
// without administrator rights, who is the author in the history.
TEST_F(Fremd, CsvWindows1252) {
  Browser b = s.angemeldet("kollegin", "geheim456", false);
  std::string text = "Nr.;Verarbeitungst\xE4tigkeit;Zweck;Zust\xE4ndigkeit;Sonstiges\r\n"
                     "V-003;Geb\xE4udereinigung;\"Reinigung;\r\nPlanung\";Frau M\xFCller;\x80 50\r\n";
  std::string seite = importieren(b, mid, "export.csv", text);
  EXPECT_TRUE(enthaelt_text(seite, "1 Verarbeitungstätigkeiten importiert"));
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("bezeichnung"), "Gebäudereinigung");
  // Line ends as the editor stores them.
  EXPECT_EQ(t[0].at("zweck"), "Reinigung;\nPlanung");
  EXPECT_EQ(t[0].at("zustaendig"), "Frau Müller");
  EXPECT_EQ(t[0].at("notizen"), "Sonstiges: € 50");
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie WHERE aktion = 'angelegt' AND benutzer = 'kollegin'"), 1);
}
