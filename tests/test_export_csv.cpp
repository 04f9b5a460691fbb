// The CSV export over HTTP (bytes, headers, file name, rows and order) and
// its two rules as tables: formula neutralising and the file-name slug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/csv.h"
#include "documents/dateiname.h"
#include "import/csv_lesen.h"
#include "register/katalog.h"
#include "test_export_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The UTF-8 byte order mark. The tests compare it as the start of the whole body, so a missing or
// doubled mark fails them.
const std::string BOM = "\xEF\xBB\xBF";

// The header row as the file must begin.
std::string kopfzeile() {
  std::string r;
  // The semicolon goes before each label but the first, told by r still being empty. Labels are
  // joined bare, which matches the export as long as no label needs quotes.
  for (const auto& f : FIELDS) r += (r.empty() ? "" : ";") + f.label;
  return r + "\r\n";
}

// Members are initialised in the order of declaration: s has to stand before b, which signs in at
// it.
struct Csv : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
};

}  // namespace

// A leading =, +, @, tab or CR gets an apostrophe. A minus gets one before a digit or letter, but
// alone or before a space it is plain text: -5 becomes '-5, "- Aufzählung" stays. The very first
// character decides, so " =1" is left alone.
TEST(CsvSicher, Werte) {
  struct Fall {
    std::string wert, erwartet;
  } faelle[] = {
      {"=SUMME(A1:A3)", "'=SUMME(A1:A3)"},
      {"+43 1 234", "'+43 1 234"},
      {"@chef", "'@chef"},
      {"\tTab", "'\tTab"},
      {"\rCR", "'\rCR"},
      {"-5", "'-5"},
      {"-Kunden", "'-Kunden"},
      {"-", "-"},
      {"- Aufzählung", "- Aufzählung"},
      {"–5", "–5"},  // en dash
      {" =1", " =1"},
      {"", ""},
      {"Kunden=Lieferanten", "Kunden=Lieferanten"},
      // A typed apostrophe before such a beginning gets one more, so the
      // import's removal of one gives the value back; before anything else
      // it stays as it is.
      {"'+43 1 234 56 78", "''+43 1 234 56 78"},
      {"'=Formel aus Excel übernommen", "''=Formel aus Excel übernommen"},
      {"''-5", "'''-5"},
      {"'nur Apostroph", "'nur Apostroph"},
      {"'", "'"},
      {"'- Aufzählung", "'- Aufzählung"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(csv_sicher(f.wert), f.erwartet) << f.wert;
    // Export and import together must give back each value, the unchanged ones too: 'nur Apostroph
    // keeps its apostrophe.
    EXPECT_EQ(csv_entschaerfung_entfernen(csv_sicher(f.wert)), f.wert) << f.wert;
  }
}

// Umlauts and ß are spelled out, and a run of other characters becomes one underscore: " & " gives
// "_", and so does "é ". Typed underscores are kept one by one, hence three in "A___B".
// Underscores at the ends go, hyphens stay, and an empty result falls back to "verzeichnis".
TEST(Slug, Beispiele) {
  struct Fall {
    std::string text, erwartet;
  } faelle[] = {
      {"Bäckerei Öhler & Söhne", "Baeckerei_Oehler_Soehne"},
      {"Café Zürich", "Caf_Zuerich"},
      {"A-B_C", "A-B_C"},
      {"!!! ...", "verzeichnis"},
      {"", "verzeichnis"},
      {"__Straße__", "Strasse"},
      {"-Ärger-", "-Aerger-"},
      {"A _ B", "A___B"},
      {"Über 日本 GmbH", "Ueber_GmbH"},
  };
  for (const auto& f : faelle) EXPECT_EQ(slug(f.text), f.erwartet) << f.text;
}

TEST_F(Csv, OhneTaetigkeiten) {
  auto mid = firma_anlegen(s, {{"name", "Bäckerei Öhler & Söhne"}});
  auto r = b.get(pfad(mid, "/export.csv"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"Baeckerei_Oehler_Soehne_verzeichnis.csv\"");
  EXPECT_EQ(r->body, BOM + kopfzeile());
  // The expected header is built from FIELDS itself and would follow a change there; the fixed
  // count does not.
  EXPECT_EQ(FIELDS.size(), 27u);
}

TEST_F(Csv, WerteUndQuoting) {
  auto mid = firma_anlegen(s, {{"name", "!!!"}});
  taetigkeit_anlegen(s, mid,
                     {{"nr", "V-001"},
                      {"bezeichnung", "Kunden; Lieferanten"},
                      {"zweck", "=SUMME(A1:A3)"},
                      {"rechtsgrundlage", "Art. \"6\""},
                      {"betroffene", "+43 1 234"},
                      {"datenkategorien", "-"},
                      {"empfaenger", "\tTab"},
                      {"notizen", "Zeile 1\r\nZeile 2\n=3"},
                      {"loeschfrist", "3 Jahre\rdanach löschen"},
                      {"letzte_pruefung", "2025-03-01"},
                      {"status", "Aktiv"},
                      {"av_vertrag", "–"}});
  auto r = b.get(pfad(mid, "/export.csv"));
  ASSERT_TRUE(r);
  // "!!!" leaves nothing for the slug, so its fallback stands before the fixed ending.
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"verzeichnis_verzeichnis.csv\"");
  // Expected row: every catalogue column in order, empty ones empty.
  std::map<std::string, std::string> zellen = {
      {"nr", "V-001"},
      {"bezeichnung", "\"Kunden; Lieferanten\""},
      {"zweck", "'=SUMME(A1:A3)"},
      {"rechtsgrundlage", "\"Art. \"\"6\"\"\""},
      {"betroffene", "'+43 1 234"},
      {"datenkategorien", "-"},
      {"empfaenger", "'\tTab"},
      {"notizen", "\"Zeile 1\r\nZeile 2\n=3\""},
      {"loeschfrist", "\"3 Jahre\rdanach löschen\""},
      {"letzte_pruefung", "2025-03-01"},
      {"status", "Aktiv"},
      {"av_vertrag", "–"},
  };
  // The cells above are written as the file must hold them, quotes included. With 27 columns the
  // row has 26 semicolons, also where neighbours are empty. The "=3" in the notes gets no
  // apostrophe, since it does not begin the cell.
  std::string zeile;
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    if (i) zeile += ";";
    auto it = zellen.find(FIELDS[i].key);
    if (it != zellen.end()) zeile += it->second;
  }
  EXPECT_EQ(r->body, BOM + kopfzeile() + zeile + "\r\n");
}

TEST_F(Csv, AlleStatusInNummernfolge) {
  auto mid = firma_anlegen(s);
  auto andere = firma_anlegen(s, {{"name", "Andere"}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-101"}, {"bezeichnung", "A"}, {"status", "Aktiv"}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-1000"}, {"bezeichnung", "B"}, {"status", "Archiviert"}});
  taetigkeit_anlegen(s, andere, {{"nr", "V-050"}, {"bezeichnung", "Fremd"}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-009"}, {"bezeichnung", "C"}, {"status", "Entwurf"}});
  auto body = b.get(pfad(mid, "/export.csv"))->body;
  std::vector<std::string> zeilen;
  size_t p = 0;
  // Cutting at CR LF works here because no value holds a line break. Afterwards p stands behind
  // the last CR LF, so any unfinished rest shows as p below the body's size.
  for (size_t e; (e = body.find("\r\n", p)) != std::string::npos; p = e + 2)
    zeilen.push_back(body.substr(p, e - p));
  EXPECT_EQ(p, body.size()) << "CR LF nach der letzten Zeile";
  // The header and three rows; V-050 belongs to the other company. Numbers sort as text: V-1000
  // comes before V-101, as its fourth digit place is never reached, "0" against "1" in the third
  // decides.
  ASSERT_EQ(zeilen.size(), 4u);
  EXPECT_EQ(zeilen[1].substr(0, 8), "V-009;C;");
  EXPECT_EQ(zeilen[2].substr(0, 9), "V-1000;B;");
  EXPECT_EQ(zeilen[3].substr(0, 8), "V-101;A;");
}

TEST_F(Csv, UnbekanntesUnternehmen) {
  auto mid = firma_anlegen(s);
  // The database holds one company, so the next id names none.
  EXPECT_EQ(b.get(pfad(mid + 1, "/export.csv"))->status, 404);
  auto fremd = s.browser().get(pfad(mid, "/export.csv"));
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->status, 302);
}
