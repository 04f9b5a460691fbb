// Rules of the import that a user meets only in particular files, over
// HTTP: an import that fails part-way stores nothing; the bound on the bytes
// unpacked counts every entry read; a heading already matched sends its
// second column into the notes; ß in a heading matches ss; a header row
// needs two known headings; the apostrophe the export puts before a formula
// is taken off CSV cells only; the 1904 date system in both spellings; a
// column assignment belongs to the sheet it was made on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

struct ImportRegeln : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t mid = firma_anlegen(s);
};

// The value of the option selected in the select of that name ("" when the
// first, unmarked one counts or there is no such select).
std::string gewaehlt(const std::string& html, const std::string& name) {
  auto anfang = html.find("<select name=\"" + name + "\"");
  if (anfang == std::string::npos) return "(keine Auswahl " + name + ")";
  auto ende = html.find("</select>", anfang);
  auto sel = html.find(" selected>", anfang);
  if (sel == std::string::npos || sel > ende) return {};
  auto wert = html.rfind("value=\"", sel) + 7;
  return html.substr(wert, html.find('"', wert) - wert);
}

std::string mappe(const std::vector<std::pair<std::string, std::string>>& blaetter,
                  const std::string& mappe_pr = {}) {
  return zip_bauen(mappe_teile(blaetter, {}, {}, mappe_pr));
}

}  // namespace

// A write that fails at the third new row (the disk, a lock) takes the two
// before it back with it: the register holds all of an import or nothing.
TEST_F(ImportRegeln, FehlerMittenImImportSpeichertNichts) {
  auto v = hochladen(b, mid, "drei.csv", "Nr.;Bezeichnung\r\nV-001;Erste\r\nV-002;Zweite\r\nV-003;Dritte\r\n");
  ASSERT_TRUE(v);
  ASSERT_TRUE(enthaelt_text(v->body, "3 neu, 0 aktualisiert")) << v->body.substr(0, 3000);
  {
    auto con = s.db();
    con.ausfuehren(
        "CREATE TRIGGER dritte_scheitert BEFORE INSERT ON verarbeitung WHEN NEW.bezeichnung = 'Dritte' "
        "BEGIN SELECT RAISE(ABORT, 'kein Platz'); END");
    con.commit();
  }
  auto r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  EXPECT_NE(r->status, 302);
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie"), 0);
  // Nothing was left half open: once the cause is gone, the same import
  // goes through whole.
  {
    auto con = s.db();
    con.ausfuehren("DROP TRIGGER dritte_scheitert");
    con.commit();
  }
  r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302) << r->body.substr(0, 2000);
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 3);
}

// Three parts of 25 MB each stay below the bound of a single entry, but not
// below the bound of all of them together.
TEST_F(ImportRegeln, EntpacktGrenzeUeberAlleTeile) {
  const std::string leer(25 * 1024 * 1024, ' ');
  const std::string blatt = XML_KOPF + "<worksheet xmlns=\"" + NS_MAIN + "\">" + leer + "<sheetData>" +
                            "<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") + "</row>" +
                            "<row r=\"2\">" + zelle("A2", "V-001") + zelle("B2", "Lohn") + "</row>" +
                            "</sheetData></worksheet>";
  const std::string sst = XML_KOPF + "<sst xmlns=\"" + NS_MAIN + "\" count=\"1\" uniqueCount=\"1\">" + leer +
                          "<si><t>x</t></si></sst>";
  const std::string stile = XML_KOPF + "<styleSheet xmlns=\"" + NS_MAIN + "\">" + leer +
                            "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>";
  auto r = hochladen(b, mid, "drei_teile.xlsx", zip_bauen(mappe_teile({{"Tabelle1", blatt}}, sst, stile)));
  ASSERT_TRUE(r);
  EXPECT_TRUE(enthaelt_text(r->body, "Die Arbeitsmappe ist entpackt zu groß")) << r->body.substr(0, 3000);
  EXPECT_FALSE(enthaelt_text(r->body, "name=\"token\""));
  // One such part alone is read.
  r = hochladen(b, mid, "ein_teil.xlsx", zip_bauen(mappe_teile({{"Tabelle1", blatt}})));
  ASSERT_TRUE(r);
  EXPECT_TRUE(enthaelt_text(r->body, "1 neu, 0 aktualisiert")) << r->body.substr(0, 3000);
}

// Headings as files spell them: the second "Zweck" column is kept in the
// notes under its heading, ß and ss are the same, and one known heading is
// no header row.
TEST_F(ImportRegeln, Ueberschriften) {
  std::string seite = importieren(b, mid, "kopf.csv",
                                  "Nr.;Bezeichnung;Zweck;Zweck;Massnahmen\r\n"
                                  "V-001;Lohn;Gehalt zahlen;Meldungen an die ÖGK;Zutrittskontrolle\r\n");
  EXPECT_TRUE(enthaelt_text(seite, "1 Verarbeitungstätigkeiten importiert")) << seite.substr(0, 2000);
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("zweck"), "Gehalt zahlen");
  EXPECT_EQ(t[0].at("notizen"), "Zweck: Meldungen an die ÖGK");
  EXPECT_EQ(t[0].at("toms"), "Zutrittskontrolle");

  struct Fall {
    std::string datei, inhalt;
    bool kopf;
  } faelle[] = {
      {"eine.csv", "Bezeichnung;Wert\r\nLohn;1\r\n", false},
      {"zwei.csv", "Bezeichnung;Zweck\r\nLohn;1\r\n", true},
      {"eine.xlsx", mappe({{"T", blatt_xml("<row r=\"1\">" + zelle("A1", "Bezeichnung") + zelle("B1", "Wert") +
                                           "</row><row r=\"2\">" + zelle("A2", "Lohn") + "</row>")}}),
       false},
  };
  for (const auto& f : faelle) {
    auto r = hochladen(b, mid, f.datei, f.inhalt);
    ASSERT_TRUE(r) << f.datei;
    EXPECT_EQ(enthaelt_text(r->body, "keine Kopfzeile mit bekannten Spaltenüberschriften"), !f.kopf) << f.datei;
    EXPECT_EQ(enthaelt_text(r->body, "name=\"token\""), f.kopf) << f.datei;
  }
}

// The export writes '=… into CSV cells so that no spreadsheet runs them;
// the import takes that apostrophe off again. A workbook cell holds what
// its author typed, apostrophe included.
TEST_F(ImportRegeln, ApostrophNurInCsv) {
  importieren(b, mid, "a.csv", "Nr.;Bezeichnung;Zweck\r\nV-001;CSV;'=1+1\r\n");
  importieren(b, mid, "a.xlsx",
              mappe({{"T", blatt_xml("<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") +
                                     zelle("C1", "Zweck") + "</row><row r=\"2\">" + zelle("A2", "V-002") +
                                     zelle("B2", "Mappe") + zelle("C2", "'=1+1") + "</row>")}}));
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].at("bezeichnung"), "CSV");
  EXPECT_EQ(t[0].at("zweck"), "=1+1");
  EXPECT_EQ(t[1].at("bezeichnung"), "Mappe");
  EXPECT_EQ(t[1].at("zweck"), "'=1+1");
}

// Workbooks mark the 1904 date system as "1" or as "true".
TEST_F(ImportRegeln, Datumssystem1904) {
  const std::string stile = XML_KOPF + "<styleSheet xmlns=\"" + NS_MAIN +
                            "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  struct Fall {
    std::string markierung, datum;
  } faelle[] = {
      {"<workbookPr date1904=\"true\"/>", "2029-03-02"},
      {"<workbookPr date1904=\"1\"/>", "2029-03-02"},
      {"<workbookPr date1904=\"false\"/>", "2025-03-01"},
      {"", "2025-03-01"},
  };
  int n = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.markierung);
    const std::string nr = "V-00" + std::to_string(++n);
    const std::string blatt = blatt_xml("<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") +
                                        zelle("C1", "Letzte Prüfung") + "</row><row r=\"2\">" + zelle("A2", nr) +
                                        zelle("B2", "Lohn") + "<c r=\"C2\" s=\"1\"><v>45717</v></c></row>");
    importieren(b, mid, "datum.xlsx", zip_bauen(mappe_teile({{"T", blatt}}, {}, stile, f.markierung)));
    auto con = s.db();
    auto z = con.eine("SELECT letzte_pruefung FROM verarbeitung WHERE nr = ?", {nr});
    ASSERT_TRUE(z);
    EXPECT_EQ(z->text(0), f.datum);
  }
}

// A column assigned on one sheet: when the user switches to another sheet,
// its columns start from their headings again.
TEST_F(ImportRegeln, ZuordnungGiltNurFuerIhrBlatt) {
  auto blatt = [](const std::string& bez) {
    return blatt_xml("<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") + zelle("C1", "Sonstiges") +
                     "</row><row r=\"2\">" + zelle("A2", "V-001") + zelle("B2", bez) + zelle("C2", "frei") +
                     "</row>");
  };
  auto v = hochladen(b, mid, "zwei.xlsx", mappe({{"Büro", blatt("Aus Büro")}, {"Lager", blatt("Aus Lager")}}));
  ASSERT_TRUE(v);
  ASSERT_EQ(gewaehlt(v->body, "spalte_2"), "");
  // On the sheet shown, the assignment takes.
  auto buero = b.post(pfad(mid, "/import/vorschau"), vorschau_felder(v->body, {{"spalte_2", "zweck"}}));
  ASSERT_TRUE(buero);
  EXPECT_EQ(gewaehlt(buero->body, "spalte_2"), "zweck");
  // The browser sends the old sheet's selects along with the new sheet.
  auto lager =
      b.post(pfad(mid, "/import/vorschau"), vorschau_felder(buero->body, {{"blatt", "1"}, {"spalte_2", "zweck"}}));
  ASSERT_TRUE(lager);
  ASSERT_TRUE(enthaelt_text(lager->body, "Aus Lager"));
  EXPECT_EQ(gewaehlt(lager->body, "spalte_2"), "");
  auto r = bestaetigen(b, mid, lager->body, {{"spalte_2", ""}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302) << r->body.substr(0, 2000);
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("zweck"), "");
  EXPECT_EQ(t[0].at("notizen"), "Sonstiges: frei");
}
