// A round trip is the identity: a 1,000-activity register exported as XLSX
// and as CSV and imported back into itself is "unverändert", although it
// holds what the formats treat specially: activities without a number, a
// text longer than a cell holds, control characters, values that begin
// with an apostrophe, line ends as CR LF (as an older editor stored them)
// and a lone CR. The same for a workbook re-saved by LibreOffice (a small
// committed copy; bench/libreoffice_rundreise.sh does it with 1,000).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "documents/mappe.h"
#include "register/katalog.h"
#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The activity of the register that holds the text longer than a cell.
constexpr int LANG = 7;

std::string langer_text() {
  std::string r;
  for (int i = 0; r.size() < 45000; ++i) r += "Maßnahme " + std::to_string(i) + (i % 10 == 9 ? "\r\n" : "; ");
  return trim(r);  // stored trimmed, as every value
}

// The stored text of field f of activity i.
std::string wert_fuer(const Feld& f, int i, size_t feld_nr) {
  if (f.key == "nr") return i % 97 == 3 ? "" : "V-" + std::to_string(1000 + i);
  if (f.key == "bezeichnung")
    return i % 50 == 0 ? "=Formel " + std::to_string(i) : "Tätigkeit " + std::to_string(i);
  if (f.key == "toms" && i == LANG) return langer_text();
  if (f.kind == FeldArt::select) return f.options[static_cast<size_t>(i) % f.options.size()];
  if (f.kind == FeldArt::date) return i % 3 == 0 ? "" : i % 3 == 1 ? "2025-03-01" : "20240229";
  static const std::vector<std::string> besondere = {"Zeile eins\r\nZeile zwei\r\n\r\nZeile vier",
                                                     "Zeile eins\x0bZeile zwei",
                                                     "'+43 1 234 56 78",
                                                     "'=Formel aus Excel übernommen",
                                                     "''-doppelt",
                                                     "'nur Apostroph",
                                                     "=1+1",
                                                     "-5",
                                                     "@chef",
                                                     "_x0041_ bleibt wörtlich",
                                                     "Kunden; Lieferanten",
                                                     "Er sagte \"ja\"",
                                                     "Tab\tinnen",
                                                     "nur\rCR",
                                                     "Größe äöü ÄÖÜ ß € – —",
                                                     "#NV",
                                                     "a\x01z"};
  const size_t k = static_cast<size_t>(i) * 31 + feld_nr;
  if (k % 5 == 0) return "";
  if (k % 3 == 0) return besondere[(k / 3) % besondere.size()];
  return f.label.substr(0, 6) + " " + std::to_string(i);
}

void register_anlegen(TestServer& s, std::int64_t mid, int anzahl) {
  auto con = s.db();
  std::string spalten = "mandant_id, updated", fragen = "?, ?";
  for (const auto& key : FIELD_KEYS) {
    spalten += ", " + key;
    fragen += ", ?";
  }
  for (int i = 1; i <= anzahl; ++i) {
    std::vector<db::Param> p{static_cast<long long>(mid), std::string("2025-01-02T09:00:00")};
    for (size_t n = 0; n < FIELDS.size(); ++n) p.emplace_back(wert_fuer(FIELDS[n], i, n));
    con.ausfuehren("INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")", p);
  }
  con.commit();
}

struct Identitaet : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t mid = 0;

  void SetUp() override { mid = firma_anlegen(s, {{"name", "Quelle GmbH"}}); }

  // Imports the file into the register it came from: nothing changes.
  void unveraendert(const std::string& dateiname, const std::string& datei, int anzahl, bool gekuerzt) {
    const auto vorher = taetigkeiten(s, mid);
    const std::string mstr = std::to_string(mid);
    const long long historie = zaehlen(s, "SELECT COUNT(*) FROM historie");
    auto v = hochladen(b, mid, dateiname, datei);
    ASSERT_TRUE(v);
    const std::string n = std::to_string(anzahl);
    ASSERT_TRUE(enthaelt_text(v->body, "0 neu, 0 aktualisiert, " + n + " unverändert, 0 übersprungen"))
        << v->body.substr(v->body.find("id=\"zusammenfassung\""), 400)
        << v->body.substr(v->body.find("class=\"aktualisiert\""), 3000);
    // The rows without a number were recognised by their designation.
    EXPECT_TRUE(enthaelt_text(v->body, "unverändert: „Tätigkeit 3“ (erkannt an der Bezeichnung"));
    // The cell that held only the beginning of the long text is named.
    EXPECT_EQ(enthaelt_text(v->body,
                            "Technische und organisatorische Maßnahmen (TOMs): Die Zelle hält nur den "
                            "Anfang des gespeicherten Texts"),
              gekuerzt);
    auto r = bestaetigen(b, mid, v->body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 302) << r->body.substr(0, 2000);
    auto seite = b.get(r->get_header_value("Location"));
    ASSERT_TRUE(seite);
    EXPECT_TRUE(enthaelt_text(
        seite->body, "0 Verarbeitungstätigkeiten importiert, 0 aktualisiert, " + n + " unverändert."));
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie"), historie);
    EXPECT_EQ(taetigkeiten(s, mid), vorher);
  }
};

TEST_F(Identitaet, XlsxInsOriginal) {
  register_anlegen(s, mid, 1000);
  auto datei = b.get(pfad(mid, "/export.xlsx"));
  ASSERT_TRUE(datei);
  ASSERT_EQ(datei->status, 200);
  unveraendert("Quelle_GmbH_verzeichnis.xlsx", datei->body, 1000, true);
}

TEST_F(Identitaet, CsvInsOriginal) {
  register_anlegen(s, mid, 1000);
  auto datei = b.get(pfad(mid, "/export.csv"));
  ASSERT_TRUE(datei);
  ASSERT_EQ(datei->status, 200);
  // The CSV holds the long text whole.
  EXPECT_TRUE(enthaelt_text(datei->body, langer_text().substr(40000, 200)));
  unveraendert("Quelle_GmbH_verzeichnis.csv", datei->body, 1000, false);
}

// The own export, opened and saved by LibreOffice without an edit
// (soffice --headless --convert-to xlsx), which writes every line end as
// LF and keeps the cut long text: unchanged.
TEST_F(Identitaet, LibreOfficeNeuGespeichert) {
  register_anlegen(s, mid, 8);
  const std::string datei =
      datei_lesen(std::string(TAVERDO_QUELLEN) + "/tests/daten/libreoffice_neu_gespeichert.xlsx");
  // The fixture holds the line ends as LibreOffice writes them.
  unveraendert("Quelle_GmbH_verzeichnis.xlsx", datei, 8, true);
}

// Makes the LibreOffice round trip: exports the register of
// TAVERDO_LO_ANZAHL activities (default 1,000), re-saves it with soffice
// into TAVERDO_LO_ORDNER and imports it back. Run by
// bench/libreoffice_rundreise.sh, which also renews the fixture above.
TEST_F(Identitaet, DISABLED_LibreOfficeRundreise) {
  const char* anzahl_text = std::getenv("TAVERDO_LO_ANZAHL");
  const char* ordner = std::getenv("TAVERDO_LO_ORDNER");
  ASSERT_TRUE(ordner) << "TAVERDO_LO_ORDNER fehlt";
  const int anzahl = anzahl_text ? std::atoi(anzahl_text) : 1000;
  register_anlegen(s, mid, anzahl);
  auto datei = b.get(pfad(mid, "/export.xlsx"));
  ASSERT_TRUE(datei);
  const std::filesystem::path o(ordner);
  const auto export_pfad = o / "export" / "Quelle_GmbH_verzeichnis.xlsx";
  std::filesystem::create_directories(export_pfad.parent_path());
  datei_schreiben(export_pfad.string(), datei->body);
  const std::string befehl = "cd '" + o.string() + "' && soffice -env:UserInstallation=file://" + o.string() +
                             "/profil --headless --convert-to xlsx --outdir '" + o.string() + "' '" +
                             export_pfad.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(befehl.c_str()), 0) << befehl;
  const std::string neu = datei_lesen((o / "Quelle_GmbH_verzeichnis.xlsx").string());
  ASSERT_NE(neu, datei->body);
  unveraendert("Quelle_GmbH_verzeichnis.xlsx", neu, anzahl, true);
}

}  // namespace
