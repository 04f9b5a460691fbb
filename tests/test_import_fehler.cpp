// Bad uploads over HTTP: each is refused with its German message on the
// upload page, and nothing is stored (no activity, no history entry, no
// pending upload). Also the preview token: bound to the user and the
// company, gone after cancelling, and a confirmation whose preview no
// longer matches the register stores nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/ablage.h"
#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// GoogleTest creates a new fixture object for each test, so server, sign-in and company start
// fresh every time. The order of the members matters: the browser and the company both need the
// server declared before them.
struct ImportFehlerTest : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t mid = firma_anlegen(s);

  // Counts over all companies, so it fits only tests in which no activity has been stored up to
  // that point.
  void nichts_gespeichert() {
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie"), 0);
  }
};

// Writes all labels in the order of FIELDS. The byte order mark is three bytes long, so a size
// above 3 means a heading is already there and a separator is due. Data rows in the tests fill the
// first columns and may stop early.
std::string csv_kopf() {
  std::string r = "\xEF\xBB\xBF";
  for (const auto& f : FIELDS) r += (r.size() > 3 ? ";" : "") + f.label;
  return r + "\r\n";
}

// A compound file (the container of encrypted workbooks and of .xls).
std::string cfb(bool verschluesselt) {
  // Contains just the signature of the container and one stream name, padded with zeros. The two
  // variants differ in nothing but that name, so the name has to decide which message the user
  // gets.
  std::string r("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  r.resize(512, '\0');
  if (verschluesselt) {
    // Names in a compound file are stored as UTF-16LE, so a zero byte follows each ASCII letter.
    for (char c : std::string("EncryptedPackage")) {
      r += c;
      r += '\0';
    }
  } else {
    for (char c : std::string("Workbook")) {
      r += c;
      r += '\0';
    }
  }
  r.resize(4096, '\0');
  return r;
}

std::string einfache_mappe(const std::string& zeilen) {
  return zip_bauen(mappe_teile({{"Tabelle1", blatt_xml(zeilen)}}));
}

// A valid heading and one valid activity. Files built from it are refused for the damage or excess
// a test adds, not for their content.
std::string kopf_und_zeile() {
  return "<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung der Verarbeitungstätigkeit") + "</row>" +
         "<row r=\"2\">" + zelle("A2", "V-001") + zelle("B2", "Lohn") + "</row>";
}

// A workbook whose sheet unpacks to more than the bound: 70 MB of blanks
// in a cell deflate to a few kilobytes.
std::string zipbombe() {
  // 70 * 1024 * 1024 gives 73,400,320 blanks. The heading is valid, so the unpacked size is the
  // reason for the refusal.
  std::string riesig = blatt_xml("<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") + "</row><row r=\"2\">" +
                                 zelle("A2", std::string(70 * 1024 * 1024, ' ')) + "</row>");
  return zip_bauen(mappe_teile({{"Tabelle1", riesig}}));
}

// The same bomb with the sizes in the archive's headers forged to 1 KB.
std::string zipbombe_falsche_groesse() {
  std::string z = zipbombe();
  // Visits each header with the given signature and overwrites its uncompressed size, found
  // versatz_groesse bytes after the signature starts.
  auto faelschen = [&](const std::string& signatur, size_t versatz_groesse) {
    for (size_t p = z.find(signatur); p != std::string::npos; p = z.find(signatur, p + 4)) {
      uint32_t groesse = 0;
      // ZIP stores numbers with the lowest byte first, so the value is assembled byte by byte,
      // independent of the byte order of the machine.
      for (int i = 0; i < 4; ++i) groesse |= static_cast<uint32_t>(static_cast<unsigned char>(z[p + versatz_groesse + i])) << (8 * i);
      // Leaves the small parts of the workbook alone. Only the sheet exceeds 60 MiB, so the rest
      // of the archive stays consistent.
      if (groesse < 60u * 1024 * 1024) continue;
      // 1024 is 0x400 and is written as the bytes 00 04 00 00.
      for (int i = 0; i < 4; ++i) z[p + versatz_groesse + i] = static_cast<char>((1024 >> (8 * i)) & 0xFF);
    }
  };
  // The size stands at offset 22 in a local file header and at offset 24 in a central directory
  // record, which has one more two-byte field in front. Both are forged so that they agree with
  // each other.
  faelschen(std::string("PK\x03\x04", 4), 22);
  faelschen(std::string("PK\x01\x02", 4), 24);
  return z;
}

std::string viele_eintraege() {
  auto teile = mappe_teile({{"Tabelle1", blatt_xml(kopf_und_zeile())}});
  // Each extra part holds a single byte, so the number of parts exceeds the bound while the
  // unpacked size stays small.
  for (int i = 0; i < 2100; ++i) teile.emplace_back("xl/media/leer" + std::to_string(i) + ".txt", "x");
  return zip_bauen(teile);
}

std::string zu_viele_zeilen() {
  std::string r = csv_kopf();
  // 5001 rows are one more than the message allows, and each has its own number and name.
  for (int i = 1; i <= 5001; ++i) r += "V-" + std::to_string(i) + ";Tätigkeit " + std::to_string(i) + "\r\n";
  return r;
}

}  // namespace

TEST_F(ImportFehlerTest, FalscheDateienWerdenAbgewiesen) {
  std::string mappe = einfache_mappe(kopf_und_zeile());
  struct Fall {
    std::string name, inhalt, meldung;
  } faelle[] = {
      {"leer.csv", "", "Die Datei ist leer."},
      {"bild.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       "Die Datei ist ein Bild (PNG) und keine Tabelle."},
      {"text.docx", zip_bauen({{"word/document.xml", "<document/>"}}), "weder eine Excel-Arbeitsmappe"},
      {"geheim.xlsx", cfb(true), "mit einem Kennwort geschützt"},
      {"alt.xls", cfb(false), "im alten Excel-Format (.xls)"},
      {"kaputt.xlsx", mappe.substr(0, mappe.size() / 2), "Die Arbeitsmappe ist beschädigt"},
      {"muell.xlsx", std::string("PK\x03\x04", 4) + std::string(200, 'x'), "Die Arbeitsmappe ist beschädigt"},
      {"xml.xlsx", zip_bauen(mappe_teile({{"Tabelle1", "<worksheet><sheetData><row>"}})),
       "Die Arbeitsmappe ist beschädigt"},
      {"gross.csv", csv_kopf() + std::string(10 * 1024 * 1024, 'x'), "Die Datei ist größer als 10 MB."},
      {"ohne_kopf.csv", "Name;Wert\r\nLohn;1\r\n", "keine Kopfzeile mit bekannten Spaltenüberschriften"},
      {"ohne_kopf.xlsx",
       einfache_mappe("<row r=\"1\">" + zelle("A1", "Name") + zelle("B1", "Wert") + "</row>"),
       "keine Kopfzeile mit bekannten Spaltenüberschriften"},
      {"bombe.xlsx", zipbombe(), "Die Arbeitsmappe ist entpackt zu groß"},
      {"bombe_gefaelscht.xlsx", zipbombe_falsche_groesse(), "Die Arbeitsmappe ist"},
      {"teile.xlsx", viele_eintraege(), "ungewöhnlich viele Teile"},
      {"zeilen.csv", zu_viele_zeilen(), "Die Tabelle hat mehr als 5000 Zeilen."},
  };
  const size_t vorher = ablage_groesse();
  for (const auto& f : faelle) {
    auto r = hochladen(b, mid, f.name, f.inhalt);
    ASSERT_TRUE(r) << f.name;
    EXPECT_EQ(r->status, 200) << f.name;
    EXPECT_TRUE(enthaelt_text(r->body, "id=\"import-meldung\">")) << f.name;
    EXPECT_TRUE(enthaelt_text(r->body, f.meldung)) << f.name << "\n" << r->body.substr(0, 3000);
    EXPECT_FALSE(enthaelt_text(r->body, "name=\"token\"")) << f.name;
  }
  nichts_gespeichert();
  EXPECT_EQ(ablage_groesse(), vorher);
}

TEST_F(ImportFehlerTest, OhneDatei) {
  // Neither name nor content, unlike leer.csv above, which has a name and gets the message about
  // an empty file.
  auto r = hochladen(b, mid, "", "");
  ASSERT_TRUE(r);
  EXPECT_TRUE(enthaelt_text(r->body, "Bitte eine Datei auswählen."));
  nichts_gespeichert();
}

TEST_F(ImportFehlerTest, VorschauSpeichertNichtsUndAbbrechenVerwirft) {
  auto v = hochladen(b, mid, "v.csv", csv_kopf() + "V-001;Lohn\r\n");
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "1 neu, 0 aktualisiert, 0 unverändert, 0 übersprungen"));
  nichts_gespeichert();
  // Cancels with the fields of the preview page. The confirmation afterwards uses the same page
  // again and must find its token gone.
  auto r = b.post(pfad(mid, "/import/abbrechen"), vorschau_felder(v->body));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  EXPECT_TRUE(enthaelt_text(r->body, "Die Vorschau ist abgelaufen"));
  nichts_gespeichert();
}

TEST_F(ImportFehlerTest, TokenGehoertDemBenutzerUndDemUnternehmen) {
  auto v = hochladen(b, mid, "v.csv", csv_kopf() + "V-001;Lohn\r\n");
  ASSERT_TRUE(v);
  // The token is tried by another user first, then by its owner for another company, and last by
  // the owner for the right one. The final success also shows that the refused attempts did not
  // use it up.
  Browser andere = s.angemeldet("kollegin", "geheim456", false);
  auto r = bestaetigen(andere, mid, v->body);
  ASSERT_TRUE(r);
  EXPECT_TRUE(enthaelt_text(r->body, "Die Vorschau ist abgelaufen oder gehört zu einer anderen Anmeldung"));
  auto zweite = firma_anlegen(s, {{"name", "Zweite GmbH"}});
  r = bestaetigen(b, zweite, v->body);
  ASSERT_TRUE(r);
  EXPECT_TRUE(enthaelt_text(r->body, "Die Vorschau ist abgelaufen"));
  nichts_gespeichert();
  // The owner still can.
  r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 1);
}

// Someone saves an activity between preview and confirmation: the import
// stores nothing and shows the current preview again.
TEST_F(ImportFehlerTest, RegisterGeaendertSeitVorschau) {
  taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Lohn"}});
  auto v = hochladen(b, mid, "v.csv", csv_kopf() + "V-001;Lohn neu\r\n");
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "0 neu, 1 aktualisiert"));
  {
    auto con = s.db();
    // Changes the row behind the preview's back without touching its name. The stamp in 2099
    // differs from the stored one even if everything happens within the same second.
    con.ausfuehren("UPDATE verarbeitung SET zweck = 'inzwischen geändert', updated = '2099-01-01T00:00:00'");
    con.commit();
  }
  auto r = bestaetigen(b, mid, v->body);
  ASSERT_TRUE(r);
  // A successful confirmation redirects with 302; here the preview page comes back instead.
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r->body, "Das Verzeichnis hat sich seit der Vorschau geändert"));
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM historie"), 0);
  // The old name must still be there: "Lohn neu" from the file was not applied, not even in part.
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung WHERE bezeichnung = 'Lohn'"), 1);
}

// A row that cannot be stored is never dropped silently: the preview names
// it and why, the plain confirmation stores nothing, and only the explicit
// choice imports the other rows, whose count the final message gives with
// the skipped ones. The same for a processor's row without a client.
TEST_F(ImportFehlerTest, FehlerhafteZeilenNurAufAusdruecklicheWahl) {
  struct Fall {
    const char* name;
    std::string rolle, datei, grund;
  } faelle[] = {
      {"ohne Bezeichnung", "Verantwortlicher",
       csv_kopf() + "V-001;Lohn\r\nV-002;Buchhaltung\r\nV-003;Kasse\r\nV-004;Lager\r\nV-005;;Zweck ohne "
                    "Bezeichnung\r\nV-006;Fuhrpark\r\n",
       "Zeile 6: Bitte eine Bezeichnung angeben."},
      {"Auftragsverarbeiter ohne Auftraggeber", "Auftragsverarbeiter",
       "Nr.;Bezeichnung der Verarbeitungstätigkeit;Auftraggeber (nur bei Rolle Auftragsverarbeiter)\r\n"
       "V-001;Lohn;Kunde A\r\nV-002;Buchhaltung;Kunde B\r\nV-003;Kasse;Kunde C\r\nV-004;Lager;Kunde D\r\n"
       "V-005;Ohne Kunde;\r\nV-006;Fuhrpark;Kunde F\r\n",
       "Zeile 6 („Ohne Kunde“): Als Auftragsverarbeiter bitte den Auftraggeber"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto firma = firma_anlegen(s, {{"name", std::string("Firma ") + f.name}, {"rolle", f.rolle}});
    auto v = hochladen(b, firma, "v.csv", f.datei);
    ASSERT_TRUE(v);
    EXPECT_TRUE(enthaelt_text(v->body, "5 neu, 0 aktualisiert, 0 unverändert, 1 übersprungen"));
    EXPECT_TRUE(enthaelt_text(v->body, "Eine Zeile der Datei kann nicht gespeichert werden:"));
    EXPECT_TRUE(enthaelt_text(v->body, f.grund)) << v->body.substr(v->body.find("import-fehlerhaft"), 1500);
    // The plain "Importieren" is not offered, and forged, stores nothing.
    EXPECT_FALSE(enthaelt_text(v->body, "<button type=\"submit\">Importieren</button>"));
    auto r = bestaetigen(b, firma, v->body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt_text(r->body, "es wurde nichts gespeichert"));
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung WHERE mandant_id = " + std::to_string(firma)), 0);
    // The explicit choice stores the other five, and the message counts the skipped row.
    EXPECT_TRUE(enthaelt_text(v->body, "Nur die übrigen 5 Zeilen importieren"));
    r = bestaetigen(b, firma, v->body, {{"ohne_fehlerhafte", "1"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 302);
    auto seite = b.get(r->get_header_value("Location"));
    ASSERT_TRUE(seite);
    EXPECT_TRUE(enthaelt_text(seite->body,
                              "5 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 0 unverändert. "
                              "1 Zeile der Datei wurde nicht gespeichert."));
    EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung WHERE mandant_id = " + std::to_string(firma)), 5);
  }
}
