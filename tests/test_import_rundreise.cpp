// The round trip of a 1,000-activity register over HTTP: exported as XLSX
// and as CSV, imported into an empty company, compared field by field;
// imported again into the same company, nothing changes and the message
// says so. The values cover what the exports treat specially: formula-like
// beginnings, quotes, semicolons, line breaks, umlauts, a literal "_x0041_",
// repeated numbers, every select option and dates in both ISO forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "register/katalog.h"
#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

std::string nummer(int i) {
  std::string z = std::to_string(i);
  if (z.size() < 3) z.insert(0, 3 - z.size(), '0');
  return "V-" + z;
}

// The stored text of field f of activity i.
std::string wert_fuer(const Feld& f, int i) {
  if (f.key == "nr") return nummer(i == 1000 ? 999 : i);  // V-999 twice
  if (f.key == "bezeichnung")
    return i % 50 == 0 ? "=Formel " + std::to_string(i) : "Tätigkeit " + std::to_string(i) + " – Müller & Söhne";
  if (f.kind == FeldArt::select) return f.options[static_cast<size_t>(i) % f.options.size()];
  if (f.kind == FeldArt::date) {
    if (i % 3 == 0) return "";
    return i % 3 == 1 ? "2025-03-" + std::string(i % 2 ? "01" : "15") : "20240229";
  }
  static const std::vector<std::string> besondere = {
      "=1+1", "-5", "+43 1 234 56 78", "@chef", "- Aufzählung", "Kunden; Lieferanten", "Er sagte \"ja\"",
      "Zeile eins\r\nZeile zwei\r\n\r\nZeile vier", "Nur LF\nzweite Zeile", "_x0041_ bleibt wörtlich",
      "'Apostroph am Anfang", "Tab\tinnen", "Größe äöü ÄÖÜ ß € – —", "#NV", "1,5"};
  if ((i + static_cast<int>(f.key.size())) % 4 == 0) return "";
  if ((i * 7 + static_cast<int>(f.key.size())) % 5 == 0)
    return besondere[static_cast<size_t>(i + f.key.size()) % besondere.size()];
  return utf8_anfang(f.label, 12) + " " + std::to_string(i) + " Müller & Söhne";
}

struct Rundreise : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t quelle = 0, ziel = 0;

  void SetUp() override {
    quelle = firma_anlegen(s, {{"name", "Quelle GmbH"}});
    ziel = firma_anlegen(s, {{"name", "Ziel GmbH"}});
    auto con = s.db();
    std::string spalten = "mandant_id, updated", fragen = "?, ?";
    for (const auto& key : FIELD_KEYS) {
      spalten += ", " + key;
      fragen += ", ?";
    }
    for (int i = 1; i <= 1000; ++i) {
      std::vector<db::Param> p{static_cast<long long>(quelle), std::string("2025-01-02T09:00:00")};
      for (const auto& f : FIELDS) p.emplace_back(wert_fuer(f, i));
      con.ausfuehren("INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")", p);
    }
    con.commit();
  }

  void pruefen(const std::string& export_pfad, const std::string& dateiname) {
    auto datei = b.get(pfad(quelle, export_pfad));
    ASSERT_TRUE(datei);
    ASSERT_EQ(datei->status, 200);

    {
      auto v = hochladen(b, ziel, dateiname, datei->body);
      ASSERT_TRUE(v);
      ASSERT_TRUE(enthaelt_text(v->body, "1000 neu, 0 aktualisiert, 0 unverändert, 0 übersprungen"))
          << v->body.substr(v->body.find("name=\"spalte_1\""), 3000);
    }
    std::string seite = importieren(b, ziel, dateiname, datei->body);
    EXPECT_TRUE(enthaelt_text(seite, "1000 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 0 unverändert."))
        << seite.substr(seite.find("<main>"), 1500);
    auto soll = taetigkeiten(s, quelle);
    auto ist = taetigkeiten(s, ziel);
    ASSERT_EQ(ist.size(), soll.size());
    // Field for field, line ends as the editor stores them (LF).
    for (size_t i = 0; i < soll.size(); ++i)
      for (const auto& key : FIELD_KEYS)
        ASSERT_EQ(ist[i].at(key), zeilenenden_lf(soll[i].at(key))) << "Eintrag " << i << ", Feld " << key;

    // Every new activity has its "angelegt" entry by the signed-in user.
    const std::string mid = std::to_string(ziel);
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie WHERE mandant_id = " + mid), 1000);
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie WHERE mandant_id = " + mid +
                             " AND aktion = 'angelegt' AND benutzer = 'admin'"),
              1000);

    // The same file again: nothing changes, and the message says so.
    seite = importieren(b, ziel, dateiname, datei->body);
    EXPECT_TRUE(enthaelt_text(seite, "0 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 1000 unverändert."));
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie WHERE mandant_id = " + mid), 1000);
    EXPECT_EQ(taetigkeiten(s, ziel), ist);

    // And the export of the imported register is the export of the original.
    auto wieder = b.get(pfad(ziel, export_pfad));
    ASSERT_TRUE(wieder);
    // (line breaks inside a text as LF, as the editor stores them).
    if (dateiname.ends_with(".csv")) {
      std::string soll_datei = datei->body;
      const std::string crlf = "Zeile eins\r\nZeile zwei\r\n\r\nZeile vier";
      for (size_t p = 0; (p = soll_datei.find(crlf, p)) != std::string::npos;)
        soll_datei.replace(p, crlf.size(), zeilenenden_lf(crlf));
      EXPECT_EQ(wieder->body, soll_datei);
    }
  }
};

}  // namespace

TEST_F(Rundreise, Xlsx) { pruefen("/export.xlsx", "Quelle_GmbH_verzeichnis.xlsx"); }

TEST_F(Rundreise, Csv) { pruefen("/export.csv", "Quelle_GmbH_verzeichnis.csv"); }

// A changed row of the own export updates its activity ("geändert" in the
// history, as the editor writes it) and leaves the others alone.
TEST_F(Rundreise, GeaenderteZeileAktualisiert) {
  auto datei = b.get(pfad(quelle, "/export.csv"));
  ASSERT_TRUE(datei);
  importieren(b, ziel, "v.csv", datei->body);
  std::string text = datei->body;
  const std::string alt = ";" + wert_fuer(*feld("bezeichnung"), 2) + ";";
  auto pos = text.find(alt);
  ASSERT_NE(pos, std::string::npos);
  text.replace(pos, alt.size(), ";Neue Bezeichnung;");
  std::string seite = importieren(b, ziel, "v.csv", text);
  EXPECT_TRUE(enthaelt_text(seite, "0 Verarbeitungstätigkeiten importiert, 1 aktualisiert, 999 unverändert."));
  auto con = s.db();
  auto z = con.eine("SELECT h.aktion, h.benutzer, v.bezeichnung FROM historie h JOIN verarbeitung v ON v.id = "
                    "h.verarbeitung_id WHERE h.mandant_id = ? ORDER BY h.id DESC LIMIT 1",
                    {static_cast<long long>(ziel)});
  ASSERT_TRUE(z);
  EXPECT_EQ(z->text("aktion"), "geändert");
  EXPECT_EQ(z->text("benutzer"), "admin");
  EXPECT_EQ(z->text("bezeichnung"), "Neue Bezeichnung");
}
