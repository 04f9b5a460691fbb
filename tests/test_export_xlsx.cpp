// The XLSX export over HTTP: the downloaded file is unpacked (libzip) and
// its sheet XML read (pugixml) for sheet names, headers, cell texts, cell
// types, styles, column widths and the frozen panes.
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "documents/mappe.h"
#include "documents/xlsx.h"
#include "import/xlsx_lesen.h"
#include "platform/plattform.h"
#include "register/katalog.h"
#include "test_export_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The files of a ZIP archive held in memory.
std::map<std::string, std::string> entpacken(const std::string& bytes) {
  zip_error_t fehler;
  zip_error_init(&fehler);
  // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which must stay
  // alive until the archive is closed.
  zip_source_t* quelle = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
  if (!quelle) throw std::runtime_error("zip_source_buffer_create");
  zip_t* z = zip_open_from_source(quelle, ZIP_RDONLY, &fehler);
  if (!z) {
    // A successful open hands the source to the archive, and zip_close releases it. After a failed
    // open it still belongs to this function and has to be freed here.
    zip_source_free(quelle);
    throw std::runtime_error("keine ZIP-Datei");
  }
  std::map<std::string, std::string> r;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    // The size in the directory entry is the unpacked one, so a single read fills the whole
    // string.
    std::string inhalt(st.size, '\0');
    zip_fread(f, inhalt.data(), st.size);
    zip_fclose(f);
    r[st.name] = inhalt;
  }
  zip_close(z);
  return r;
}

// One cell as stored in the sheet XML. The text is not decoded further, so escapes such as _x0001_
// remain visible to the tests.
struct Zelle {
  std::string text;
  // "s" marks an index into the shared strings and "inlineStr" a text inside the cell; an empty
  // value is the format's default, a number.
  std::string typ;  // the t attribute
  // Index into Arbeitsmappe::formate; a cell without the attribute has 0, the default format.
  int stil = 0;     // the s attribute
  bool formel = false;
};

// One worksheet, keyed by cell address as in the file. Cells that the sheet does not store have no
// entry.
struct Blatt {
  std::string name;
  std::map<std::string, Zelle> zellen;  // "A1" -> cell
  std::map<int, double> breiten;        // column from 1 -> stored width
  std::string fixiert;                  // topLeftCell of a frozen pane
  bool ausgewaehlt = false;

  // Keeps two kinds of empty apart: "<leer>" means the sheet has no such cell, while "" means a
  // cell that exists without text, for example one that carries a style alone.
  std::string operator[](const std::string& adresse) const {
    auto it = zellen.find(adresse);
    return it == zellen.end() ? "<leer>" : it->second.text;
  }
};

struct Schrift {
  std::string name;
  double groesse = 0;
  bool fett = false;
  std::string farbe;
};
// One cell format with its font and fill already looked up, so that tests need not follow the
// indexes in styles.xml.
struct Format {
  Schrift schrift;
  std::string fuellung;  // fgColor of a solid fill
  bool umbruch = false;
  std::string vertikal;
};

// The sheets in the order of the tabs, and the formats in the order that Zelle::stil counts.
struct Arbeitsmappe {
  std::vector<Blatt> blaetter;
  std::vector<Format> formate;
  // The reference points into blaetter, so the workbook must outlive it; the tests therefore keep
  // the workbook in a variable of its own. An unknown name throws and fails the test.
  const Blatt& blatt(const std::string& name) const {
    for (const auto& b : blaetter)
      if (b.name == name) return b;
    throw std::runtime_error("kein Blatt " + name);
  }
  // Unlike operator[], this throws for a cell that is not stored. Asking for the format of an
  // empty cell thus also proves that the cell was written.
  const Format& format(const Blatt& b, const std::string& adresse) const {
    return formate.at(static_cast<size_t>(b.zellen.at(adresse).stil));
  }
};

// A missing part and malformed XML both end in the same exception. Nodes point into the returned
// document, so callers have to keep it in a variable while they read from it.
pugi::xml_document xml(const std::map<std::string, std::string>& dateien, const std::string& name) {
  pugi::xml_document d;
  auto it = dateien.find(name);
  if (it == dateien.end() || !d.load_string(it->second.c_str()))
    throw std::runtime_error("kein XML: " + name);
  return d;
}

// A text may be split into several runs, each with its own t element. They are joined in document
// order, so a formatted text reads like a plain one.
std::string alle_texte(pugi::xml_node n) {
  std::string r;
  for (auto t : n.select_nodes(".//t")) r += t.node().text().get();
  return r;
}

std::vector<Format> formate_lesen(const std::map<std::string, std::string>& dateien) {
  auto d = xml(dateien, "xl/styles.xml");
  auto wurzel = d.child("styleSheet");
  // Formats refer to fonts and fills by position, so both lists are gathered in file order and
  // without skipping any entry.
  std::vector<Schrift> schriften;
  for (auto f : wurzel.child("fonts").children("font")) {
    Schrift s;
    s.name = f.child("name").attribute("val").value();
    s.groesse = f.child("sz").attribute("val").as_double();
    s.fett = bool(f.child("b"));
    s.farbe = f.child("color").attribute("rgb").value();
    schriften.push_back(s);
  }
  std::vector<std::string> fuellungen;
  for (auto f : wurzel.child("fills").children("fill")) {
    auto p = f.child("patternFill");
    // A fill that is not solid still takes its place as "". Leaving it out would shift the
    // positions, and every later fillId would name the wrong colour.
    fuellungen.push_back(std::string(p.attribute("patternType").value()) == "solid"
                             ? p.child("fgColor").attribute("rgb").value()
                             : "");
  }
  std::vector<Format> r;
  // The position in cellXfs is what the s attribute of a cell holds, so r keeps this order. A
  // fontId or fillId beyond its list throws through at().
  for (auto x : wurzel.child("cellXfs").children("xf")) {
    Format f;
    f.schrift = schriften.at(x.attribute("fontId").as_uint());
    f.fuellung = fuellungen.at(x.attribute("fillId").as_uint());
    f.umbruch = x.child("alignment").attribute("wrapText").as_bool();
    f.vertikal = x.child("alignment").attribute("vertical").value();
    r.push_back(f);
  }
  return r;
}

// Turns the downloaded bytes into the structures above. Shared strings, relationships and formats
// are read first, because the cells refer to them by index or id.
Arbeitsmappe lesen(const std::string& bytes) {
  auto dateien = entpacken(bytes);
  std::vector<std::string> sst;
  // The shared string part is optional in the format: a workbook may keep its texts inside the
  // cells.
  if (dateien.count("xl/sharedStrings.xml")) {
    auto d = xml(dateien, "xl/sharedStrings.xml");
    for (auto si : d.child("sst").children("si")) sst.push_back(alle_texte(si));
  }
  // workbook.xml gives the names and order of the sheets but not their files. The r:id of a sheet
  // leads through this map to its file.
  std::map<std::string, std::string> ziele;
  auto rels = xml(dateien, "xl/_rels/workbook.xml.rels");
  for (auto r : rels.child("Relationships").children("Relationship"))
    ziele[r.attribute("Id").value()] = r.attribute("Target").value();
  Arbeitsmappe m;
  m.formate = formate_lesen(dateien);
  auto wb = xml(dateien, "xl/workbook.xml");
  for (auto s : wb.child("workbook").child("sheets").children("sheet")) {
    Blatt b;
    b.name = s.attribute("name").value();
    // Targets are taken as relative to xl/: "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml". An id without a relationship throws.
    auto d = xml(dateien, "xl/" + ziele.at(s.attribute("r:id").value()));
    auto ws = d.child("worksheet");
    auto view = ws.child("sheetViews").child("sheetView");
    b.ausgewaehlt = view.attribute("tabSelected").as_bool();
    auto pane = view.child("pane");
    if (std::string(pane.attribute("state").value()) == "frozen")
      b.fixiert = pane.attribute("topLeftCell").value();
    // One col element may stand for a range of columns. It is spread over them, so that min 3 and
    // max 6 give four entries with the same width.
    for (auto c : ws.child("cols").children("col"))
      for (int i = c.attribute("min").as_int(); i <= c.attribute("max").as_int(); ++i)
        b.breiten[i] = c.attribute("width").as_double();
    for (auto row : ws.child("sheetData").children("row")) {
      for (auto c : row.children("c")) {
        Zelle z;
        z.typ = c.attribute("t").value();
        z.stil = c.attribute("s").as_int();
        z.formel = bool(c.child("f"));
        // For a shared string v holds a position in the table, not the text itself. An index
        // beyond the table throws instead of passing as an empty cell.
        if (z.typ == "s")
          z.text = sst.at(c.child("v").text().as_uint());
        else if (z.typ == "inlineStr")
          z.text = alle_texte(c.child("is"));
        else
          z.text = c.child("v").text().get();
        b.zellen[c.attribute("r").value()] = z;
      }
    }
    m.blaetter.push_back(b);
  }
  return m;
}

// Each test gets a server of its own with a signed-in browser; s is declared first because b is
// made from it.
struct Xlsx : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();

  // Throws where a test would use ASSERT_, which needs a function that returns void. GoogleTest
  // reports the exception as a failure of the running test.
  Arbeitsmappe mappe(std::int64_t mid) {
    auto r = b.get(pfad(mid, "/export.xlsx"));
    if (!r || r->status != 200) throw std::runtime_error("Export fehlgeschlagen");
    return lesen(r->body);
  }
};

// Columns count from 1 here as in the sheet XML, but from 0 in spalten_buchstaben: adresse(27, 5)
// gives "AA5".
std::string adresse(int spalte, int zeile) { return spalten_buchstaben(spalte - 1) + std::to_string(zeile); }

// The texts of one row from column A up to the last given column.
std::vector<std::string> reihe(const Blatt& b, int zeile, int spalten) {
  // Cells that are not stored come back as "<leer>". Tests ask for one column more than expected
  // to show that the row ends there.
  std::vector<std::string> r;
  for (int i = 1; i <= spalten; ++i) r.push_back(b[adresse(i, zeile)]);
  return r;
}

// Stored width w' of a column set to w: Excel keeps w plus padding, below w + 1.
void breite_pruefen(const Blatt& b, int spalte, double erwartet) {
  // ASSERT_ leaves this helper alone and not the calling test, so a loop over several columns goes
  // on and reports each wrong one.
  ASSERT_TRUE(b.breiten.count(spalte)) << b.name << " Spalte " << spalte;
  EXPECT_EQ(std::floor(b.breiten.at(spalte)), erwartet) << b.name << " Spalte " << spalte;
}

}  // namespace

TEST_F(Xlsx, LeeresUnternehmen) {
  auto mid = firma_anlegen(s, {{"name", "Bäckerei Öhler & Söhne"}, {"kontakt", "Tel 1"}});
  auto r = b.get(pfad(mid, "/export.xlsx"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"Baeckerei_Oehler_Soehne_verzeichnis.xlsx\"");
  auto m = lesen(r->body);
  ASSERT_EQ(m.blaetter.size(), 4u);
  EXPECT_EQ(m.blaetter[0].name, "Verzeichnis");
  EXPECT_EQ(m.blaetter[1].name, "TOMs");
  EXPECT_EQ(m.blaetter[2].name, "Audits");
  EXPECT_EQ(m.blaetter[3].name, "AV-Verträge");
  EXPECT_TRUE(m.blaetter[0].ausgewaehlt);

  const auto& v = m.blatt("Verzeichnis");
  EXPECT_EQ(v["A1"], "Verzeichnis von Verarbeitungstätigkeiten (Art. 30 DSGVO) – Bäckerei Öhler & Söhne");
  // A missing address leaves its place blank, while a missing data protection officer or
  // representative is shown as a dash.
  EXPECT_EQ(v["A2"],
            "Rolle: Verantwortlicher | Anschrift:  | Kontakt: Tel 1 | Datenschutzbeauftragter: — | "
            "Gemeinsam Verantwortliche/Vertreter: — | Stand: " +
                heute_deutsch());
  // Row 3 stays free as long as no cell had to be cut; otherwise the notice about cut cells stands
  // here.
  EXPECT_EQ(v["A3"], "<leer>");
  std::vector<std::string> labels;
  for (const auto& f : FIELDS) labels.push_back(f.label);
  EXPECT_EQ(reihe(v, 4, 27), labels);
  // AB is column 28, one past the 27 catalogue fields.
  EXPECT_EQ(v["AB4"], "<leer>");
  EXPECT_EQ(v["A5"], "<leer>");
  // C5 is the first cell that scrolls: the four rows above it and columns A and B, number and
  // name, stay in view.
  EXPECT_EQ(v.fixiert, "C5");

  const auto& t = m.blatt("TOMs");
  EXPECT_EQ(t["A1"],
            "Technische und organisatorische Maßnahmen (Art. 32 DSGVO) – gelten für alle Verarbeitungen");
  EXPECT_EQ(t["A3"], "Noch nicht erfasst");
  EXPECT_EQ(t["B3"], "<leer>");
  breite_pruefen(t, 1, 38);
  breite_pruefen(t, 2, 90);

  const auto& a = m.blatt("Audits");
  // The sheet has 12 columns. The thirteenth is read along and must be missing; the contract sheet
  // below is checked the same way with 14 for 13.
  EXPECT_EQ(reihe(a, 1, 13), (std::vector<std::string>{
                                 "Datum des Audits", "Art", "Durchgeführt von", "Umfang / geprüfte Bereiche",
                                 "Ergebnis", "Feststellungen", "Maßnahmen (wer, bis wann)",
                                 "Maßnahmen erledigt bis", "Nächstes Audit geplant",
                                 "Ablageort Bericht / Nachweise", "Erfasst von", "Erfasst am", "<leer>"}));
  EXPECT_EQ(a["A2"], "<leer>");
  const auto& k = m.blatt("AV-Verträge");
  EXPECT_EQ(reihe(k, 1, 14), (std::vector<std::string>{
                                 "Dienstleister (Auftragsverarbeiter)", "Leistung / Zweck", "Vertrag vom",
                                 "Ablageort des Vertrags", "Drittland / Garantien", "Nächste Prüfung",
                                 "Status", "Notizen", "Verknüpfte Verarbeitungstätigkeiten", "Erfasst von",
                                 "Erfasst am", "Geändert von", "Geändert am", "<leer>"}));
  EXPECT_EQ(k["A2"], "<leer>");
}

TEST_F(Xlsx, SpaltenbreitenUndStile) {
  auto mid = firma_anlegen(s);
  taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Kunden"}});
  auto m = mappe(mid);
  const auto& v = m.blatt("Verzeichnis");
  // A nr, B text, C-F area, G select, ..., Y date, Z select, AA area.
  const std::map<int, double> breiten = {{1, 8},   {2, 26},  {3, 40},  {6, 40},  {7, 16},  {8, 40},  {12, 40},
                                         {13, 16}, {14, 26}, {15, 26}, {16, 40}, {20, 40}, {21, 16}, {22, 16},
                                         {23, 40}, {24, 40}, {25, 14}, {26, 16}, {27, 40}};
  // The table names sample columns, not all 27. Where a run of equal columns is left out, its
  // first and last stand for it, as 16 and 20 do.
  for (const auto& [spalte, w] : breiten) breite_pruefen(v, spalte, w);
  const auto& a = m.blatt("Audits");
  for (int spalte = 1; spalte <= 12; ++spalte)
    breite_pruefen(a, spalte, (spalte == 4 || spalte == 6 || spalte == 7) ? 36 : 18);
  const auto& k = m.blatt("AV-Verträge");
  for (int spalte = 1; spalte <= 13; ++spalte)
    breite_pruefen(k, spalte, (spalte == 2 || spalte == 5 || spalte == 8 || spalte == 9) ? 36 : 18);

  auto titel = m.format(v, "A1");
  EXPECT_EQ(titel.schrift.name, "Arial");
  EXPECT_EQ(titel.schrift.groesse, 13);
  EXPECT_TRUE(titel.schrift.fett);
  auto zeile2 = m.format(v, "A2");
  EXPECT_EQ(zeile2.schrift.name, "Arial");
  EXPECT_EQ(zeile2.schrift.groesse, 10);
  EXPECT_FALSE(zeile2.schrift.fett);
  // An empty string stands for a fill that is not solid, so the line has no background.
  EXPECT_EQ(zeile2.fuellung, "");
  // The header of the register is in row 4, below title, company line and notice row; the other
  // two sheets begin with it.
  for (const auto* blatt : {&v, &a, &k}) {
    auto kopf = m.format(*blatt, blatt == &v ? "A4" : "A1");
    EXPECT_EQ(kopf.schrift.name, "Arial");
    EXPECT_EQ(kopf.schrift.groesse, 10);
    EXPECT_TRUE(kopf.schrift.fett);
    // Colours are ARGB with the opacity in front: FF and then FFFFFF for white.
    EXPECT_EQ(kopf.schrift.farbe, "FFFFFFFF");
    EXPECT_EQ(kopf.fuellung, "FF1F4E79");
    EXPECT_TRUE(kopf.umbruch);
    EXPECT_EQ(kopf.vertikal, "center");
  }
  // The activity has no zweck, yet C5 must exist with the data style; format() would throw if the
  // export left empty cells out.
  for (const char* z : {"A5", "C5"}) {  // a filled and an empty data cell
    auto daten = m.format(v, z);
    EXPECT_EQ(daten.schrift.name, "Arial");
    EXPECT_EQ(daten.schrift.groesse, 10);
    EXPECT_FALSE(daten.schrift.fett);
    EXPECT_TRUE(daten.umbruch);
    EXPECT_EQ(daten.vertikal, "top");
  }
  // No measures are saved for this company, so A3 is the "Noch nicht erfasst" line, which carries
  // the bold style checked here.
  auto kategorie = m.format(m.blatt("TOMs"), "A3");
  EXPECT_EQ(kategorie.schrift.name, "Arial");
  EXPECT_EQ(kategorie.schrift.groesse, 10);
  EXPECT_TRUE(kategorie.schrift.fett);
  EXPECT_FALSE(kategorie.umbruch);
}

TEST_F(Xlsx, TaetigkeitenAlsText) {
  auto mid = firma_anlegen(
      s, {{"anschrift", "Gasse 1"}, {"dsb", "Dr. D"}, {"vertreter", "V"}, {"rolle", "Auftragsverarbeiter"}});
  // V-010 is inserted before V-009, so the rows below show sorting by number and not by insertion.
  taetigkeit_anlegen(s, mid, {{"nr", "V-010"}, {"bezeichnung", "Zweite"}});
  taetigkeit_anlegen(s, mid,
                     {{"nr", "V-009"},
                      {"bezeichnung", "Erste"},
                      {"zweck", "=1+1"},
                      {"rechtsgrundlage", "#NV"},
                      {"betroffene", "-5"},
                      {"notizen", "Zeile 1\nZeile 2"},
                      {"letzte_pruefung", "2025-03-01"},
                      {"status", "Archiviert"},
                      {"av_vertrag", "–"}});
  auto m = mappe(mid);
  const auto& v = m.blatt("Verzeichnis");
  EXPECT_EQ(v["A2"],
            "Rolle: Auftragsverarbeiter | Anschrift: Gasse 1 | Kontakt:  | Datenschutzbeauftragter: Dr. D | "
            "Gemeinsam Verantwortliche/Vertreter: V | Stand: " +
                heute_deutsch());
  EXPECT_EQ(v["A5"], "V-009");
  EXPECT_EQ(v["A6"], "V-010");
  EXPECT_EQ(v["B6"], "Zweite");
  EXPECT_EQ(v["A7"], "<leer>");
  // Values that Excel could take for a formula, an error or a number. They must arrive unchanged,
  // without the apostrophe that the CSV export adds, because the cell type already marks them as
  // text.
  std::map<std::string, std::string> erwartet = {
      {"C5", "=1+1"},       {"D5", "#NV"},        {"E5", "-5"}, {"AA5", "Zeile 1\nZeile 2"},
      {"Y5", "2025-03-01"}, {"Z5", "Archiviert"}, {"U5", "–"},  {"F5", ""}};
  for (const auto& [z, text] : erwartet) {
    ASSERT_TRUE(v.zellen.count(z)) << z;
    const auto& c = v.zellen.at(z);
    EXPECT_EQ(c.text, text) << z;
    EXPECT_FALSE(c.formel) << z;
    // F5 has no value in the database: the cell is there with an empty text, and its type is left
    // open.
    if (!text.empty()) {
      EXPECT_TRUE(c.typ == "s" || c.typ == "inlineStr") << z << " " << c.typ;
    }
  }
}

TEST_F(Xlsx, CsvKopfGleichBlattKopf) {
  auto mid = firma_anlegen(s);
  auto m = mappe(mid);
  // Without activities the CSV consists of its mark and header alone, so the whole body can be
  // compared. This ties the two exports to the same labels in the same order.
  auto csv = b.get(pfad(mid, "/export.csv"))->body;
  std::string kopf;
  for (const auto& t : reihe(m.blatt("Verzeichnis"), 4, 27)) kopf += (kopf.empty() ? "" : ";") + t;
  EXPECT_EQ(csv, "\xEF\xBB\xBF" + kopf + "\r\n");
}

TEST_F(Xlsx, TomBlatt) {
  auto mid = firma_anlegen(s);
  // The two raw strings join into one JSON text. "Alarmanlage" is chosen first but must come out
  // second, which shows that the sheet does not follow the order of selection.
  toms_speichern(
      s, mid,
      R"({"auswahl": ["Alarmanlage", "Schlüsselregelung bzw. Schlüsselbuch", "Tägliche Datensicherung"], )"
      R"("ergaenzung": {"verfuegbarkeit": "NAS =extern"}})");
  const auto m = mappe(mid);
  const auto& t = m.blatt("TOMs");
  EXPECT_EQ(t["A3"], "Zutrittskontrolle (Räume)");
  EXPECT_EQ(t["B3"], "Schlüsselregelung bzw. Schlüsselbuch");
  EXPECT_EQ(t["B4"], "Alarmanlage");
  // The category name stands beside its first measure alone, and an empty row parts it from the
  // next: rows 3 and 4, a gap at 5, then row 6.
  EXPECT_EQ(t["A4"], "<leer>");
  EXPECT_EQ(t["A5"], "<leer>");
  EXPECT_EQ(t["B5"], "<leer>");
  EXPECT_EQ(t["A6"], "Verfügbarkeit und Wiederherstellung");
  EXPECT_EQ(t["B6"], "Tägliche Datensicherung");
  // The free supplement follows the chosen measures of its category as one more text row.
  EXPECT_EQ(t["B7"], "NAS =extern");
  EXPECT_FALSE(t.zellen.at("B7").formel);
  EXPECT_EQ(t["A8"], "<leer>");
  EXPECT_EQ(t["A9"], "<leer>");
}

TEST_F(Xlsx, AuditBlatt) {
  auto mid = firma_anlegen(s);
  // The older audit is inserted first and must end up below the newer one, in row 3.
  audit_anlegen(s, mid, {{"datum", "2024-01-01"}, {"art", "Internes Audit"}});
  audit_anlegen(s, mid,
                {{"datum", "2025-03-01"},
                 {"art", "Externes Audit"},
                 {"pruefer", "Bernd"},
                 {"umfang", "U"},
                 {"ergebnis", "Ohne Feststellungen"},
                 {"feststellungen", "=F"},
                 {"massnahmen", "M"},
                 {"erledigt_bis", "bald"},
                 {"naechstes", "20260301"},
                 {"bericht", "B"},
                 {"benutzer", "anna"},
                 {"created", "2025-03-02T10:11:12"}});
  const auto m = mappe(mid);
  const auto& a = m.blatt("Audits");
  // Dates are printed the German way where they can be read: "20260301" without hyphens becomes
  // 01.03.2026, while "bald" stays as typed. In the time stamp a space replaces the T.
  EXPECT_EQ(reihe(a, 2, 12),
            (std::vector<std::string>{"01.03.2025", "Externes Audit", "Bernd", "U", "Ohne Feststellungen",
                                      "=F", "M", "bald", "01.03.2026", "B", "anna", "2025-03-02 10:11:12"}));
  EXPECT_EQ(a["A3"], "01.01.2024");
  // The missing date still has a cell: "" and not "<leer>".
  EXPECT_EQ(a["I3"], "");
  EXPECT_EQ(a["A4"], "<leer>");
}

TEST_F(Xlsx, VertragsBlatt) {
  auto mid = firma_anlegen(s);
  auto v1 = taetigkeit_anlegen(s, mid, {{"nr", "V-002"}, {"bezeichnung", "Personalverwaltung"}});
  auto v2 = taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Kundenverwaltung"}});
  // Without a number the link text is the name alone, and the space at its end is dropped: "Ohne
  // Nummer" in I3.
  auto v3 = taetigkeit_anlegen(s, mid, {{"nr", ""}, {"bezeichnung", "Ohne Nummer "}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-003"}, {"bezeichnung", "Nicht verknüpft"}});
  // The links are passed as V-002, V-001 and must appear sorted by number. V-003 is linked to no
  // contract and must not appear. 30 February is no date, so "2026-02-30" is printed as stored
  // instead of being moved into March.
  vertrag_anlegen(s, mid,
                  {{"dienstleister", "IT GmbH"},
                   {"leistung", "Wartung"},
                   {"vertrag_vom", "2025-03-01"},
                   {"ablage", "\\\\server\\a.pdf"},
                   {"drittland", "keine"},
                   {"naechste_pruefung", "2026-02-30"},
                   {"status", "Aktiv"},
                   {"notizen", "N"},
                   {"benutzer", "anna"},
                   {"updated_von", "bert"}},
                  {v1, v2});
  vertrag_anlegen(s, mid, {{"dienstleister", "Alt"}, {"status", "Gekündigt"}}, {v3});
  const auto m = mappe(mid);
  const auto& k = m.blatt("AV-Verträge");
  EXPECT_EQ(reihe(k, 2, 13),
            (std::vector<std::string>{"IT GmbH", "Wartung", "01.03.2025", "\\\\server\\a.pdf", "keine",
                                      "2026-02-30", "Aktiv", "N",
                                      "V-001 Kundenverwaltung; V-002 Personalverwaltung", "anna",
                                      "2025-02-03 04:05:06", "bert", "2025-02-04 05:06:07"}));
  EXPECT_EQ(k["A3"], "Alt");
  EXPECT_EQ(k["I3"], "Ohne Nummer");
  EXPECT_EQ(k["A4"], "<leer>");
}

TEST_F(Xlsx, ZellenGrenzenUndSteuerzeichen) {
  auto mid = firma_anlegen(s);
  std::string lang;
  for (int i = 0; i < 40000; ++i) lang += "ä";
  // Within the bound as typed, beyond it once every "_x0041_" is protected.
  std::string maskiert;
  while (maskiert.size() + 7 <= 32767) maskiert += "_x0041_";
  // The literals are split after \x01 and \x1f because a hex escape takes in each hex digit that
  // follows: "\x01B" would be one character.
  taetigkeit_anlegen(s, mid,
                     {{"nr", "V-001"},
                      {"bezeichnung",
                       "A\x01"
                       "B\x1f"
                       "C\tD"},
                      {"zweck", lang},
                      {"rechtsgrundlage", "_x0041_"},
                      {"betroffene", maskiert}});
  const auto m = mappe(mid);
  const auto& v = m.blatt("Verzeichnis");
  // 32,767 characters, each two bytes in UTF-8.
  EXPECT_EQ(v["C5"].size(), 2u * 32767);
  // Control characters in the format's escape, which readers decode again.
  EXPECT_EQ(v["B5"], "A_x0001_B_x001F_C\tD");
  // Decoding gives back the typed text, so a workbook read in again loses none of the control
  // characters.
  EXPECT_EQ(xlsx_text_dekodieren(v["B5"]),
            "A\x01"
            "B\x1f"
            "C\tD");
  // Stored literally, so that Excel does not turn it into "A".
  EXPECT_EQ(v["D5"], "_x005F_x0041_");
  // maskiert holds 4681 times 7 characters, exactly 32,767. Protected, each piece grows to 13,
  // together 60,853, so the cut has to count the stored form: 2520 whole pieces make 32,760, and 7
  // more characters fill the cell.
  EXPECT_EQ(v["E5"].size(), 32767u);
  EXPECT_EQ(v["E5"].rfind("_x005F_x0041_", 0), 0u);
}

// Excel counts a cell's text in UTF-16 units: a character beyond U+FFFF
// (an emoji) takes two, and the cut never splits such a pair.
TEST_F(Xlsx, ZellengrenzeInUtf16Einheiten) {
  const std::string EMOJI = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  auto wiederholt = [](const std::string& t, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += t;
    return r;
  };
  struct Fall {
    const char* name;
    std::string text;
    std::string erwartet;
  };
  // The bound is 32,767 units. 16,383 emoji take 32,766, and the one unit left holds no further
  // pair. With "a" or "ä" in front they fill the cell exactly. After "ab" 16,382 pairs make 32,766
  // units, and one pair more would be too long.
  const std::vector<Fall> faelle = {
      {"nur Emoji: 16.383 passen", wiederholt(EMOJI, 20000), wiederholt(EMOJI, 16383)},
      {"ungerade Grenze: das Paar fällt ganz weg", "a" + wiederholt(EMOJI, 16384), "a" + wiederholt(EMOJI, 16383)},
      {"zwei davor: ein Paar weniger", "ab" + wiederholt(EMOJI, 16384), "ab" + wiederholt(EMOJI, 16382)},
      {"genau die Grenze bleibt ganz", "ä" + wiederholt(EMOJI, 16383), "ä" + wiederholt(EMOJI, 16383)},
  };
  auto mid = firma_anlegen(s);
  for (size_t i = 0; i < faelle.size(); ++i)
    taetigkeit_anlegen(s, mid, {{"nr", "V-00" + std::to_string(i + 1)}, {"zweck", faelle[i].text}});
  const auto m = mappe(mid);
  const auto& v = m.blatt("Verzeichnis");
  for (size_t i = 0; i < faelle.size(); ++i) {
    SCOPED_TRACE(faelle[i].name);
    // The lengths are compared first, as a difference in numbers is easier to read than two texts
    // of many thousand emoji.
    EXPECT_EQ(utf16_laenge(zellen_text(faelle[i].text)), utf16_laenge(faelle[i].erwartet));
    EXPECT_EQ(zellen_text(faelle[i].text), faelle[i].erwartet);
    // Data begins in row 5, and the numbers V-001 to V-004 keep the rows in the order of the
    // table.
    EXPECT_EQ(v["C" + std::to_string(5 + i)], faelle[i].erwartet);
  }
}

TEST_F(Xlsx, GleichzeitigeExporte) {
  // Each export writes its own temporary file; parallel requests must not
  // read each other's workbook.
  std::vector<std::int64_t> firmen;
  for (int i = 0; i < 4; ++i) {
    auto mid = firma_anlegen(s, {{"name", "Firma " + std::to_string(i)}});
    for (int k = 0; k < 50; ++k)
      taetigkeit_anlegen(s, mid,
                         {{"nr", "V-" + std::to_string(100 + k)}, {"bezeichnung", "F" + std::to_string(i)}});
    firmen.push_back(mid);
  }
  // Sized before the threads start and not changed while they run: each thread writes its own
  // element, so no lock is needed.
  std::vector<std::string> koerper(firmen.size());
  std::vector<std::thread> faeden;
  for (size_t i = 0; i < firmen.size(); ++i)
    faeden.emplace_back([&, i] {
      // Each thread has its own browser and only reads the cookies of the shared one, so no client
      // is used by two threads at once.
      Browser br(s.port());
      br.cookies = b.cookies;  // the same signed-in session
      for (int n = 0; n < 3; ++n) {
        auto r = br.get(pfad(firmen[i], "/export.xlsx"));
        if (!r || r->status != 200) return;
        koerper[i] = r->body;
      }
    });
  // The bodies are read after all threads have ended, and the checks run in the test's own thread,
  // where ASSERT_ can end the test.
  for (auto& t : faeden) t.join();
  for (size_t i = 0; i < firmen.size(); ++i) {
    ASSERT_FALSE(koerper[i].empty()) << i;
    auto m = lesen(koerper[i]);
    const auto& v = m.blatt("Verzeichnis");
    EXPECT_EQ(v["A1"],
              "Verzeichnis von Verarbeitungstätigkeiten (Art. 30 DSGVO) – Firma " + std::to_string(i));
    // The 50 activities fill rows 5 to 54. The last one carries the name of its own company, and
    // row 55 must be missing; rows of another export would show up here.
    EXPECT_EQ(v["B54"], "F" + std::to_string(i));
    EXPECT_EQ(v["A55"], "<leer>");
  }
}

TEST_F(Xlsx, KeineZwischendateiBleibt) {
  // The workbook goes through a temporary file; a folder of this test's own
  // shows that it is removed after sending.
  auto mid = firma_anlegen(s);
  taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Kunden"}});
  TempOrdner tmp;
  const auto vorher = plattform::umgebung(TEMP_VARIABLE);
  variable_setzen(TEMP_VARIABLE, plattform::pfadtext(tmp.pfad()));
  auto r = b.get(pfad(mid, "/export.xlsx"));
  // Restored before the first ASSERT_: a failing one returns at once and would leave the variable
  // pointing to this test's folder for the tests that follow.
  variable_setzen(TEMP_VARIABLE, vorher);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(lesen(r->body).blatt("Verzeichnis")["B5"], "Kunden");
  // The correct content above shows that the export ran; the empty folder shows that nothing of it
  // was left behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.pfad()));
}

TEST_F(Xlsx, UnbekanntesUnternehmen) {
  auto mid = firma_anlegen(s);
  EXPECT_EQ(b.get(pfad(mid + 1, "/export.xlsx"))->status, 404);
  auto fremd = s.browser().get(pfad(mid, "/export.xlsx"));
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->status, 302);
}

// CR LF and a lone CR become LF, and a tab stays. Characters that XML 1.0 forbids are escaped,
// U+FFFE and U+FFFF among them, but \x7f is allowed. Text that already looks like an escape is
// protected, which takes a small x and four hex digits: "_x12_" and "_X0041_" stay as they are.
TEST(ZellenText, Regeln) {
  struct Fall {
    std::string text, erwartet;
  } faelle[] = {
      {"", ""},
      {"=1+1", "=1+1"},
      {"Zeile\r\nZwei\tTab\rCR", "Zeile\nZwei\tTab\nCR"},
      {"x\x0by\x0cz\x7f", "x_x000B_y_x000C_z\x7f"},
      {"\xEF\xBF\xBE\xEF\xBF\xBFok", "_xFFFE__xFFFF_ok"},
      {"_x00e4_ und _x12_", "_x005F_x00e4_ und _x12_"},
      {"_X0041_", "_X0041_"},
      // Bytes that are not UTF-8 (an older register) become U+FFFD.
      {"a\xC3(b\xFF", "a\xEF\xBF\xBD(b\xEF\xBF\xBD"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(zellen_text(f.text), f.erwartet) << f.text;
    // What a reader decodes is the stored text (the replaced bytes aside).
    if (utf8_gueltig(f.text)) {
      EXPECT_EQ(xlsx_text_dekodieren(zellen_text(f.text)), zeilenenden_lf(f.text)) << f.text;
      // zellen_inhalt gives the text as a reader sees it, before escaping: the same line ends, but
      // no _x000B_.
      EXPECT_EQ(zellen_inhalt(f.text), zeilenenden_lf(f.text)) << f.text;
    }
  }
  // The length is given because a plain literal would end at the zero byte.
  std::string mit_null("a\0b", 3);
  EXPECT_EQ(zellen_text(mit_null), "a_x0000_b");
  EXPECT_EQ(spalten_buchstaben(0), "A");
  EXPECT_EQ(spalten_buchstaben(25), "Z");
  // After Z comes AA, as there is no digit for zero; spalten_index is the way back.
  EXPECT_EQ(spalten_buchstaben(26), "AA");
  EXPECT_EQ(spalten_index("AA"), 26);
}

// A register written by an older version may hold bytes that are not
// UTF-8: every export is UTF-8 (the workbook well-formed XML) whatever is
// stored, the bytes replaced by U+FFFD. And a text longer than a cell is
// cut, the cell carries a comment and A3 says how many cells are cut.
TEST_F(Xlsx, UngueltigeBytesUndGekuerzteZellen) {
  auto mid = firma_anlegen(s, {{"name", "Firma \xFF"}, {"anschrift", "Gasse \xC3"}});
  std::string lang;
  for (int i = 0; i < 40000; ++i) lang += "ä";
  // A lone \xC3 is an unfinished sequence and becomes one U+FFFD, while the bracket behind it
  // survives. \xED\xA0\x80 encodes half a surrogate pair, which UTF-8 forbids, and its three bytes
  // together become a single U+FFFD.
  taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Kunde\xC3(\xED\xA0\x80"}, {"zweck", lang}});
  // The literal is split because "f" and "e" are hex digits and would be drawn into the escape
  // \xFC.
  audit_anlegen(s, mid,
                {{"datum", "2025-03-01"},
                 {"pruefer",
                  "Pr\xFC"
                  "fer"}});
  const std::string ERSATZ = "\xEF\xBF\xBD";

  auto x = b.get(pfad(mid, "/export.xlsx"));
  ASSERT_TRUE(x);
  ASSERT_EQ(x->status, 200);
  for (const auto& [name, inhalt] : entpacken(x->body)) {
    // Looks at each XML part and not just the sheets, as names and texts also reach comments and
    // drawings (.vml).
    if (!name.ends_with(".xml") && !name.ends_with(".vml") && !name.ends_with(".rels")) continue;
    EXPECT_TRUE(utf8_gueltig(inhalt)) << name;
    pugi::xml_document d;
    EXPECT_TRUE(d.load_buffer(inhalt.data(), inhalt.size())) << name;
  }
  const auto m = lesen(x->body);
  const auto& v = m.blatt("Verzeichnis");
  EXPECT_EQ(v["B5"], "Kunde" + ERSATZ + "(" + ERSATZ);
  EXPECT_TRUE(enthaelt_text(v["A1"], "Firma " + ERSATZ));
  // One cell is cut, the zweck with its 40,000 characters. The full sentence is compared next, as
  // gekuerzt_hinweis alone would agree with any wording of its own, and it pins the singular form.
  EXPECT_EQ(v["A3"], gekuerzt_hinweis(1));
  EXPECT_EQ(
      v["A3"],
      "Hinweis: 1 Zelle hält mehr Text, als eine Excel-Zelle fasst (32.767 Zeichen), und ist hier gekürzt "
      "(mit Kommentar markiert). Vollständig steht der Text in Taverdo.");
  const auto teile = entpacken(x->body);
  bool kommentar = false;
  for (const auto& [name, inhalt] : teile)
    if (name.starts_with("xl/comments") && enthaelt_text(inhalt, "Gekürzt: Der gespeicherte Text ist länger"))
      kommentar = true;
  EXPECT_TRUE(kommentar);

  auto c = b.get(pfad(mid, "/export.csv"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(utf8_gueltig(c->body));
  // The semicolons on both sides show that the value fills its cell and needs no quotes.
  EXPECT_TRUE(enthaelt_text(c->body, ";Kunde" + ERSATZ + "(" + ERSATZ + ";"));

  auto d = b.get(pfad(mid, "/druck"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, 200);
  EXPECT_TRUE(utf8_gueltig(d->body));
  EXPECT_TRUE(enthaelt_text(d->body, "Kunde" + ERSATZ));
}
