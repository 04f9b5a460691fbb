// The import's rules as tables: heading matching, day numbers and date
// formats of workbooks, the _xHHHH_ escapes, CSV splitting and the removal
// of the CSV export's apostrophe (which must undo csv_sicher), and German
// dates.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "documents/csv.h"
#include "import/csv_lesen.h"
#include "import/plan.h"
#include "import/spalten.h"
#include "import/xlsx_lesen.h"
#include "register/katalog.h"

using namespace taverdo;

// Matching has to ignore case, outer blanks, a closing colon, line breaks and the spelling "oe"
// for "ö". A heading that fits no field gives nullopt, also when it is empty or only a dash.
TEST(ImportSpalten, Ueberschriften) {
  struct Fall {
    std::string ueberschrift;
    std::optional<std::string> key;
  } faelle[] = {
      {"Bezeichnung der Verarbeitungstätigkeit", "bezeichnung"},
      {"  BEZEICHNUNG DER VERARBEITUNGSTÄTIGKEIT: ", "bezeichnung"},
      {"Zweck", "zweck"},
      {"Zweck(e) der Verarbeitung", "zweck"},
      {"Rechtsgrundlage", "rechtsgrundlage"},
      {"Löschfrist", "loeschfrist"},
      {"Loeschfristen", "loeschfrist"},
      {"Empfänger", "empfaenger"},
      {"Kategorien von\nEmpfängern", "empfaenger"},
      {"Auftraggeber", "auftraggeber"},
      {"Technische und organisatorische Maßnahmen", "toms"},
      {"TOMs", "toms"},
      {"Nr.", "nr"},
      {"Lfd. Nr.", "nr"},
      {"Besondere Kategorien (Art. 9)", "besondere"},
      {"KI-Einsatz", "ki_einsatz"},
      {"Status", "status"},
      {"Bemerkungen", "notizen"},
      {"Verantwortliche Abteilung", std::nullopt},
      {"Wert", std::nullopt},
      {"", std::nullopt},
      {"–", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(feld_fuer_ueberschrift(f.ueberschrift), f.key) << f.ueberschrift;
  // Every label finds its own field.
  for (const auto& f : FIELDS) EXPECT_EQ(feld_fuer_ueberschrift(f.label), f.key) << f.label;
}

TEST(ImportXlsx, Tageszahlen) {
  struct Fall {
    // The number as text, the way a cell holds it, so fractions, exponents and non-numbers are
    // cases too.
    std::string zahl;
    bool system_1904;
    // Empty when the number stands for no date.
    std::string datum;
  } faelle[] = {
      {"45717", false, "2025-03-01"}, {"45717.999", false, "2025-03-01"}, {"1", false, "1900-01-01"},
      {"59", false, "1900-02-28"},    {"60", false, ""},                  {"61", false, "1900-03-01"},
      {"0", false, ""},               {"-1", false, ""},                  {"0", true, "1904-01-01"},
      {"45717", true, "2029-03-02"},  {"2958465", false, "9999-12-31"},   {"2958466", false, ""},
      {"abc", false, ""},             {"1e3", false, "1902-09-26"},
  };
  // The 1900 system counts a 29 February 1900 that never existed: 59 is 28 February, 60 gives no
  // date and 61 is 1 March. The 1904 system starts at 0 and lies 1462 days later, which moves
  // 45717 from 2025-03-01 to 2029-03-02. A fraction is the time of day and is dropped; 2958465 is
  // the last day accepted.
  for (const auto& f : faelle) EXPECT_EQ(xlsx_tageszahl_datum(f.zahl, f.system_1904), f.datum) << f.zahl;
}

TEST(ImportXlsx, Datumsformate) {
  struct Fall {
    std::string code;
    bool datum;
  } faelle[] = {
      {"dd.mm.yyyy", true}, {"[$-407]d/ mmmm yyyy;@", true}, {"yyyy-mm-dd hh:mm", true}, {"hh:mm:ss", false},
      {"mm:ss", false},     {"0.00", false},                 {"\"Tag\" 0", false},      {"[Red]0", false},
      {"General", false},   {"\\d0", false},
  };
  // Letters inside quotes or brackets or after a backslash are no date codes, so the "d" of
  // "[Red]0" must not count. A time alone is no date either, and the "mm" in "mm:ss" means
  // minutes.
  for (const auto& f : faelle) EXPECT_EQ(xlsx_format_ist_datum(f.code), f.datum) << f.code;
}

TEST(ImportXlsx, Maskierungen) {
  struct Fall {
    std::string roh, text;
  } faelle[] = {
      {"a_x000D_b", "a\rb"},     {"_x005F_x000D_", "_x000D_"}, {"_x00e4_", "ä"},    {"_xD83D__xDE00_", "😀"},
      {"_xD83D_", "\xEF\xBF\xBD"}, {"_x12_", "_x12_"},        {"_xZZZZ_", "_xZZZZ_"}, {"ohne", "ohne"},
  };
  // Decoding is a single pass: "_x005F_" yields the underscore, and the "_x000D_" this produces is
  // not decoded again. Two surrogate halves join into one character, a lone half becomes U+FFFD,
  // and anything without four hex digits stays as written.
  for (const auto& f : faelle) EXPECT_EQ(xlsx_text_dekodieren(f.roh), f.text) << f.roh;
}

TEST(ImportCsv, Zerlegen) {
  // The blank second line and the row of two empty cells give no row. The quoted line break stays
  // in its cell, a lone CR ends a row as well, and the last row needs no line end.
  Tabelle t = csv_lesen("a;\"b;\"\"c\"\"\"\r\n\r\n\"x\r\ny\";z\n;\rletzte;ohne Ende", ';');
  ASSERT_EQ(t.zeilen.size(), 3u);
  EXPECT_EQ(t.zeilen[0].zellen, (std::vector<std::string>{"a", "b;\"c\""}));
  EXPECT_EQ(t.zeilen[0].nummer, 1u);
  EXPECT_EQ(t.zeilen[1].zellen, (std::vector<std::string>{"x\r\ny", "z"}));
  EXPECT_EQ(t.zeilen[1].nummer, 3u);
  EXPECT_EQ(t.zeilen[2].zellen, (std::vector<std::string>{"letzte", "ohne Ende"}));
}

// An apostrophe goes only where csv_sicher could have put it. "'- Liste" keeps its own, because "-
// Liste" is exported without one.
TEST(ImportCsv, ApostrophDerExportsEntfernt) {
  // Whatever csv_sicher neutralises comes back as it was.
  for (std::string w : {"=SUMME(A1)", "+43 1", "@chef", "\tTab", "\rCR", "-5", "-Kunden"})
    EXPECT_EQ(csv_entschaerfung_entfernen(csv_sicher(w)), w) << w;
  // Values that csv_sicher leaves alone stay as they are.
  for (std::string w : {"'Zitat", "'", "-", "- Liste", "'- Liste", "Kunden", ""})
    EXPECT_EQ(csv_entschaerfung_entfernen(w), w) << w;
}

TEST(ImportCsv, Kodierung) {
  // The byte order mark must not end up in the first cell.
  EXPECT_EQ(csv_text("\xEF\xBB\xBFK\xC3\xA4se"), "Käse");
  // Bytes that are not valid UTF-8 are read as Windows-1252, where 0x80 is the euro sign; 0x81 is
  // unassigned there and becomes U+FFFD.
  EXPECT_EQ(csv_text("K\xE4se \x80 \x81"), "Käse € \xEF\xBF\xBD");
}

TEST(ImportPlan, Datum) {
  struct Fall {
    std::string text;
    std::optional<std::string> iso;
  } faelle[] = {
      {"2025-03-01", "2025-03-01"}, {"20250301", "20250301"},   {"2025-W10-1", "2025-W10-1"},
      {"1.3.2025", "2025-03-01"},   {"01.03.2025", "2025-03-01"}, {"31.02.2025", std::nullopt},
      {"1.3.25", std::nullopt},     {"2025-03-01 00:00:00", "2025-03-01"}, {"2025-03-01T08:00", "2025-03-01"},
      {"März 2025", std::nullopt},  {"2025-03", std::nullopt},
  };
  // ISO forms come back as written, not converted to one form. German dates need an existing day
  // and a four-digit year, a time of day is cut off, and a month without a day is refused.
  for (const auto& f : faelle) EXPECT_EQ(import_datum(f.text), f.iso) << f.text;
}
