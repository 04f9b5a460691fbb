// What the preview promises is what happens: an update shows the activity
// it overwrites and each field it changes, fields missing from the file
// keep their stored values, a designation recognises a row without number
// only when it is unique, and every refusal of a CSV file names its cause.
#include <gtest/gtest.h>

#include <string>

#include "register/katalog.h"
#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

struct Vorschau : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t mid = firma_anlegen(s);
};

const std::string KOPF = "Nr.;Bezeichnung der Verarbeitungstätigkeit;Zweck der Verarbeitung\r\n";

}  // namespace

TEST_F(Vorschau, AktualisierungZeigtWasSieUeberschreibt) {
  taetigkeit_anlegen(s, mid,
                     {{"nr", "1"},
                      {"bezeichnung", "Kundenverwaltung"},
                      {"zweck", "Aufträge\r\nund Rechnungen"},
                      {"betroffene", "Kunden"},
                      {"status", "Aktiv"}});
  // The same purpose with LF only is no change; the designation is.
  auto v = hochladen(b, mid, "v.csv", KOPF + "1;Fuhrpark;\"Aufträge\nund Rechnungen\"\r\n");
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "0 neu, 1 aktualisiert, 0 unverändert, 0 übersprungen"));
  EXPECT_TRUE(enthaelt_text(
      v->body, "aktualisiert den bestehenden Eintrag 1 „Kundenverwaltung“ (erkannt an der Nr.)"));
  EXPECT_TRUE(enthaelt_text(
      v->body, "<li>Bezeichnung der Verarbeitungstätigkeit: „Kundenverwaltung“ → „Fuhrpark“</li>"));
  EXPECT_FALSE(enthaelt_text(v->body, "<li>Zweck der Verarbeitung:"));
  // Which fields the file does not hold, and that they stay.
  EXPECT_TRUE(enthaelt_text(v->body, "Nicht in der Datei: Rechtsgrundlage, Kategorien betroffener Personen"));
  EXPECT_TRUE(
      enthaelt_text(v->body, "Bestehende Einträge behalten in diesen Feldern ihre gespeicherten Werte."));
  auto r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("bezeichnung"), "Fuhrpark");
  EXPECT_EQ(t[0].at("zweck"), "Aufträge\r\nund Rechnungen");  // unchanged: kept byte for byte
  EXPECT_EQ(t[0].at("betroffene"), "Kunden");
  EXPECT_EQ(t[0].at("status"), "Aktiv");
}

// A row without number is recognised by its designation only when that is
// unique in the file and among the activities; otherwise it comes in anew,
// never as an update of a guessed activity.
TEST_F(Vorschau, BezeichnungNurEindeutig) {
  taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Lohn"}, {"zweck", "Gehalt"}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-002"}, {"bezeichnung", "Kasse"}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-003"}, {"bezeichnung", "Kasse"}});
  taetigkeit_anlegen(s, mid, {{"nr", "V-004"}, {"bezeichnung", "Lager"}});
  auto v =
      hochladen(b, mid, "v.csv", KOPF + ";Lohn;Gehalt\r\n;Kasse;x\r\n;Lager;a\r\n;Lager;b\r\n;Neu;c\r\n");
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "4 neu, 0 aktualisiert, 1 unverändert, 0 übersprungen"));
  EXPECT_TRUE(enthaelt_text(
      v->body, "unverändert: V-001 „Lohn“ (erkannt an der Bezeichnung, die Zeile hat keine Nr.)"));
  // The recognised row keeps its number; the new ones get the next free ones.
  EXPECT_TRUE(enthaelt_text(v->body, "<td style=\"white-space:nowrap\">V-005</td>"));
  EXPECT_TRUE(enthaelt_text(v->body, "<td style=\"white-space:nowrap\">V-008</td>"));
  EXPECT_FALSE(enthaelt_text(v->body, "<td style=\"white-space:nowrap\">V-009</td>"));
}

// Every refusal names its cause, and the message for an unclosed quote the
// line where it opened; nothing is stored or kept.
TEST_F(Vorschau, CsvAbweisungenNennenDieUrsache) {
  std::string breit = "Nr.;Bezeichnung der Verarbeitungstätigkeit";
  for (int i = 0; i < 210; ++i) breit += ";Spalte " + std::to_string(i);
  breit += "\r\nV-001;Lohn";
  for (int i = 0; i < 210; ++i) breit += ";x";
  breit += "\r\n";
  std::string viele_zeilen = KOPF + "V-001;\"Lohn";
  for (int i = 0; i < 32800; ++i) viele_zeilen += "\n";
  viele_zeilen += "\";x\r\n";
  // Binary data of another kind without a NUL byte (as compressed data).
  std::string binaer;
  for (int i = 0; i < 4096; ++i) binaer += static_cast<char>(1 + (i * 37) % 255);
  struct Fall {
    const char* name;
    std::string inhalt, meldung;
  } faelle[] = {
      {"offen.csv", KOPF + "V-001;Kasse;Bar\r\nV-002;\"Lohnverrechnung;Gehalt\r\nV-003;Lager;Waren\r\n",
       "Das Anführungszeichen am Anfang eines Felds in Zeile 3 wird bis zum Ende der Datei nicht "
       "geschlossen."},
      {"lang.csv", viele_zeilen,
       "Das Anführungszeichen am Anfang eines Felds in Zeile 2 wird erst nach mehr Zeilen geschlossen, als "
       "eine "
       "Zelle fasst."},
      {"breit.csv", breit, "Die Tabelle hat Inhalt in mehr als 200 Spalten."},
      {"daten.bin", binaer, "Die Datei ist weder eine Excel-Arbeitsmappe (.xlsx) noch eine CSV-Datei."},
      {"register.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n",
       "Die Datei ist ein PDF-Dokument und keine Tabelle."},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto r = hochladen(b, mid, f.name, f.inhalt);
    ASSERT_TRUE(r);
    EXPECT_TRUE(enthaelt_text(r->body, "id=\"import-meldung\">"));
    EXPECT_TRUE(enthaelt_text(r->body, f.meldung)) << r->body.substr(r->body.find("import-meldung"), 600);
    EXPECT_FALSE(enthaelt_text(r->body, "name=\"token\""));
  }
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);
}

// The editor stores line breaks as LF, whatever the browser sends, so an
// edited text compares equal to itself read back from any file.
TEST_F(Vorschau, EditorSpeichertZeilenendenAlsLf) {
  auto r = b.post(pfad(mid, "/neu"), {{"bezeichnung", "Lohn"}, {"zweck", "eins\r\nzwei\rdrei\n"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("zweck"), "eins\nzwei\ndrei");
}

// A text within the cell limit whose control characters, written as
// _xHHHH_, make the workbook writer cut it: the import keeps the stored text.
TEST_F(Vorschau, GekuerzteZelleDurchSteuerzeichen) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "Punkt\x0b";
  text += "Ende";
  taetigkeit_anlegen(s, mid,
                     {{"nr", "V-001"},
                      {"bezeichnung", "Lohn"},
                      {"toms", text},
                      {"besondere", "Nein"},
                      {"dsfa", "Nein"},
                      {"av_vertrag", "–"},
                      {"automatisiert", "–"},
                      {"status", "Aktiv"}});
  auto x = b.get(pfad(mid, "/export.xlsx"));
  ASSERT_TRUE(x);
  auto v = hochladen(b, mid, "v.xlsx", x->body);
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "0 neu, 0 aktualisiert, 1 unverändert, 0 übersprungen"));
  EXPECT_TRUE(enthaelt_text(v->body, "Die Zelle hält nur den Anfang des gespeicherten Texts"));
  auto r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  EXPECT_EQ(taetigkeiten(s, mid)[0].at("toms"), text);
}
