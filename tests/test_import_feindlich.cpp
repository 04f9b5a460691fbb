// Hostile and odd workbooks over HTTP: each is refused with its cause and
// stores nothing, or read as a spreadsheet program shows it. Hidden sheets
// are never taken unless chosen; text that is not UTF-8 is refused with
// the cell it is in; an import waiting for its turn gives up when its
// browser has gone; a form of too many fields is refused before any page.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hilfe/sockel.h"
#include "import/ablage.h"
#include "import/datei.h"
#include "import/tor.h"
#include "server/server.h"
#include "test_import_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

struct Feindlich : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();
  std::int64_t mid = firma_anlegen(s);
};

std::string kopf_zeile() {
  return "<row r=\"1\">" + zelle("A1", "Nr.") + zelle("B1", "Bezeichnung") + zelle("C1", "Zweck") + "</row>";
}

std::string mappe(const std::string& zeilen, const std::string& merges = {}, const std::string& sst = {}) {
  return zip_bauen(mappe_teile({{"Tabelle1", blatt_xml(zeilen, merges)}}, sst));
}

std::string sst_xml(const std::string& items) {
  return XML_KOPF + "<sst xmlns=\"" + NS_MAIN + "\">" + items + "</sst>";
}

std::string wiederholt(const std::string& teil, size_t mal) {
  std::string r;
  r.reserve(teil.size() * mal);
  for (size_t i = 0; i < mal; ++i) r += teil;
  return r;
}

// A workbook whose sheets carry a state ("hidden", "veryHidden" or "").
std::string mappe_mit_zustand(const std::vector<std::pair<std::string, std::string>>& blaetter,
                              const std::vector<std::string>& zustand) {
  auto teile = mappe_teile(blaetter);
  for (auto& [name, inhalt] : teile) {
    if (name != "xl/workbook.xml") continue;
    for (size_t i = 0; i < blaetter.size(); ++i) {
      if (zustand[i].empty()) continue;
      const std::string muster = "<sheet name=\"" + blaetter[i].first + "\"";
      auto p = inhalt.find(muster);
      inhalt.insert(p + muster.size(), " state=\"" + zustand[i] + "\"");
    }
  }
  return zip_bauen(teile);
}

std::string register_blatt(const std::string& bezeichnung) {
  return blatt_xml(kopf_zeile() + "<row r=\"2\">" + zelle("A2", "V-1") + zelle("B2", bezeichnung) + "</row>");
}

// A template as spreadsheet programs write it: its first sheet holds the
// lists of its drop-downs (with a heading that looks like a header row)
// and is hidden, the register follows. The browser tests upload the same
// workbook (tests/browser/listen.xlsx; TAVERDO_LISTEN_SCHREIBEN names a
// file to write it to).
void listen_schreiben(const std::string& datei) {
  lxw_workbook* wb = workbook_new(datei.c_str());
  if (!wb) throw std::runtime_error("workbook_new");
  lxw_worksheet* listen = workbook_add_worksheet(wb, "Listen");
  lxw_worksheet* vz = workbook_add_worksheet(wb, "Verzeichnis");
  const char* kopf[] = {"Nr.", "Bezeichnung", "Zweck"};
  for (lxw_col_t s = 0; s < 3; ++s) {
    worksheet_write_string(listen, 0, s, kopf[s], nullptr);
    worksheet_write_string(vz, 0, s, kopf[s], nullptr);
  }
  worksheet_write_string(listen, 1, 0, "L-1", nullptr);
  worksheet_write_string(listen, 1, 1, "Aus der Liste", nullptr);
  worksheet_write_string(listen, 1, 2, "Auswahlwerte", nullptr);
  worksheet_write_string(vz, 1, 0, "V-1", nullptr);
  worksheet_write_string(vz, 1, 1, "Aus dem Verzeichnis", nullptr);
  worksheet_write_string(vz, 1, 2, "Lohnverrechnung", nullptr);
  worksheet_activate(vz);
  worksheet_hide(listen);
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
}

template <typename F>
bool warten_bis(F bedingung) {
  const auto bis = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > bis) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

TEST_F(Feindlich, WirdMitGrundAbgewiesen) {
  const std::string daten =
      kopf_zeile() + "<row r=\"2\">" + zelle("A2", "V-1") + zelle("B2", "Lohn") + "</row>";
  struct Fall {
    std::string name, inhalt, meldung;
  } faelle[] = {
      // Ten million elements opened and never closed.
      {"tief.xlsx",
       zip_bauen(mappe_teile({{"Tabelle1", XML_KOPF + "<worksheet xmlns=\"" + NS_MAIN + "\"><sheetData>" +
                                               wiederholt("<a>", 10'000'000)}})),
       "Die Arbeitsmappe ist beschädigt"},
      // Entities of a document type of its own (a billion laughs in small).
      {"entitaeten.xlsx",
       zip_bauen(mappe_teile({{"Tabelle1", XML_KOPF +
                                               "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">"
                                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                                               blatt_xml(kopf_zeile() + "<row r=\"2\">" + zelle("A2", "&b;") +
                                                         zelle("B2", "Lohn") + "</row>")
                                                   .substr(XML_KOPF.size())}})),
       "Die Arbeitsmappe ist beschädigt"},
      // A start tag of two megabytes: expat would have to hold it whole.
      {"marke.xlsx", mappe(daten + "<row r=\"3\" x=\"" + std::string(2 * 1024 * 1024, 'x') + "\"/>"),
       "Die Arbeitsmappe ist beschädigt"},
      // Over six million empty shared strings in a few kilobytes.
      {"leere_texte.xlsx", mappe(daten, {}, sst_xml(wiederholt("<si/>", 6'600'000))),
       "mehr Text, als ein Import aufnimmt"},
      // Two merged areas over the same cells.
      {"ueberlappend.xlsx", mappe(daten, "<mergeCell ref=\"B2:C2\"/><mergeCell ref=\"A2:B2\"/>"),
       "der verbundene Bereich A2:B2 im Tabellenblatt „Tabelle1“ überschneidet sich mit einem anderen"},
      // Bytes that are not UTF-8: in an inline text, in a shared string a
      // cell shows, in a number cell.
      {"inline.xlsx",
       mappe(kopf_zeile() + "<row r=\"2\">" + zelle("A2", "V-1") +
             zelle("B2",
                   "Gr\xFC\xDF"
                   "e") +
             "</row>"),
       "der Text in Zelle B2 des Tabellenblatts „Tabelle1“ enthält Bytes, die kein gültiger UTF-8-Text sind"},
      {"gemeinsam.xlsx",
       mappe(kopf_zeile() + "<row r=\"7\">" + zelle("A7", "V-1") + "<c r=\"C7\" t=\"s\"><v>1</v></c></row>",
             {}, sst_xml("<si><t>gut</t></si><si><t>Lohnverrechnung \xED\xA0\x80</t></si>")),
       "der Text in Zelle C7 des Tabellenblatts „Tabelle1“ enthält Bytes"},
      {"zahl.xlsx",
       mappe(kopf_zeile() + "<row r=\"2\">" + zelle("A2", "V-1") + zelle("B2", "Lohn") +
             "<c r=\"D2\"><v>1\xC0\xAF</v></c></row>"),
       "der Text in Zelle D2 des Tabellenblatts „Tabelle1“ enthält Bytes"},
  };
  const size_t vorher = ablage_groesse();
  for (const auto& f : faelle) {
    auto r = hochladen(b, mid, f.name, f.inhalt);
    ASSERT_TRUE(r) << f.name;
    EXPECT_EQ(r->status, 200) << f.name;
    EXPECT_TRUE(enthaelt_text(r->body, f.meldung)) << f.name << "\n"
                                                   << r->body.substr(r->body.find("<main"), 2000);
    EXPECT_FALSE(enthaelt_text(r->body, "name=\"token\"")) << f.name;
  }
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);
  EXPECT_EQ(ablage_groesse(), vorher);
}

// A shared string that is not UTF-8 but shown by no cell of the sheet
// costs nothing; the file is read.
TEST_F(Feindlich, UngenutzterFehlerhafterTextStoertNicht) {
  const std::string sst =
      sst_xml("<si><t>Lohn</t></si><si><t>kaputt \xFF</t></si><si><t>nie gezeigt</t></si>");
  std::string seite = importieren(
      b, mid, "t.xlsx",
      mappe(kopf_zeile() + "<row r=\"2\">" + zelle("A2", "V-1") + "<c r=\"B2\" t=\"s\"><v>0</v></c></row>",
            {}, sst));
  EXPECT_TRUE(enthaelt_text(seite, "1 Verarbeitungstätigkeiten importiert"));
  auto t = taetigkeiten(s, mid);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].at("bezeichnung"), "Lohn");
}

// Twenty thousand merged areas: two thousand over an already filled range
// (they change nothing), one that fills the cells below its first, and the
// rest over rows that hold nothing. Read in one pass over the slots.
TEST_F(Feindlich, VieleVerbundeneBereiche) {
  std::string zeilen = kopf_zeile();
  std::string merges;
  for (int r = 2; r <= 2001; ++r) {
    const std::string n = std::to_string(r);
    zeilen += "<row r=\"" + n + "\">" + zelle("A" + n, "V-" + n) + zelle("B" + n, "Tätigkeit " + n) +
              (r == 2 ? zelle("C2", "gemeinsamer Zweck") : "") + "</row>";
    if (r > 5) merges += "<mergeCell ref=\"A" + n + ":B" + n + "\"/>";
  }
  merges += "<mergeCell ref=\"C2:C5\"/>";
  for (int r = 3000; r < 21000; ++r)
    merges += "<mergeCell ref=\"A" + std::to_string(r) + ":C" + std::to_string(r) + "\"/>";
  std::string seite = importieren(b, mid, "verbunden.xlsx", mappe(zeilen, merges));
  EXPECT_TRUE(enthaelt_text(seite, "2000 Verarbeitungstätigkeiten importiert"));
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung WHERE zweck = 'gemeinsamer Zweck'"), 4);
  EXPECT_EQ(
      zaehlen(s, "SELECT COUNT(*) FROM verarbeitung WHERE bezeichnung = 'Tätigkeit 1500' AND nr = 'V-1500'"),
      1);
}

// A template's first sheet holds the lists of its drop-downs and is
// hidden: the visible register is taken, and the user may still choose
// the hidden sheet (marked as such).
TEST_F(Feindlich, AusgeblendeteBlaetterNurAufWunsch) {
  for (const std::string zustand : {"hidden", "veryHidden"}) {
    std::string datei = mappe_mit_zustand(
        {{"Listen", register_blatt("Aus der Liste")}, {"Verzeichnis", register_blatt("Aus dem Verzeichnis")}},
        {zustand, ""});
    auto v = hochladen(b, mid, "vorlage.xlsx", datei);
    ASSERT_TRUE(v);
    EXPECT_TRUE(enthaelt_text(v->body, "<option value=\"1\" selected>Verzeichnis</option>")) << zustand;
    EXPECT_TRUE(enthaelt_text(v->body, "<option value=\"0\">Listen (ausgeblendet)</option>")) << zustand;
    EXPECT_TRUE(enthaelt_text(v->body, "Aus dem Verzeichnis")) << zustand;
    EXPECT_FALSE(enthaelt_text(v->body, "Aus der Liste")) << zustand;
    auto gewaehlt = b.post(pfad(mid, "/import/vorschau"), vorschau_felder(v->body, {{"blatt", "0"}}));
    ASSERT_TRUE(gewaehlt);
    EXPECT_TRUE(enthaelt_text(gewaehlt->body, "Aus der Liste")) << zustand;
    EXPECT_TRUE(enthaelt_text(gewaehlt->body, "<option value=\"0\" selected>Listen (ausgeblendet)</option>"))
        << zustand;
  }
  // Only hidden sheets with a header row: none is taken.
  auto v = hochladen(b, mid, "nur_listen.xlsx",
                     mappe_mit_zustand({{"Listen", register_blatt("Aus der Liste")}}, {"hidden"}));
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "keine Kopfzeile"));
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);
}

// The committed copy the browser tests upload is the workbook built here.
TEST(ImportListen, Datei) {
  const std::string pfad = std::string(TAVERDO_QUELLEN) + "/tests/browser/listen.xlsx";
  if (const char* ziel = std::getenv("TAVERDO_LISTEN_SCHREIBEN")) listen_schreiben(ziel);
  ASSERT_TRUE(std::filesystem::exists(pfad));
  TempOrdner t;
  listen_schreiben(t / "listen.xlsx");
  ImportQuelle gebaut, abgelegt;
  import_lesen(datei_lesen(t / "listen.xlsx"), std::nullopt, gebaut);
  import_lesen(datei_lesen(pfad), std::nullopt, abgelegt);
  EXPECT_EQ(gebaut.blaetter, (std::vector<std::string>{"Listen (ausgeblendet)", "Verzeichnis"}));
  EXPECT_EQ(gebaut.blaetter, abgelegt.blaetter);
  EXPECT_EQ(abgelegt.blatt, 1u);
  ASSERT_EQ(gebaut.tabelle.zeilen.size(), abgelegt.tabelle.zeilen.size());
  for (size_t i = 0; i < gebaut.tabelle.zeilen.size(); ++i)
    EXPECT_EQ(gebaut.tabelle.zeilen[i].zellen, abgelegt.tabelle.zeilen[i].zellen) << i;
}

// An upload waiting for its turn at the gate while two others read: its
// browser goes away, and the request stops waiting.
TEST_F(Feindlich, WartenderImportEndetMitDemBrowser) {
  std::string datei =
      mappe(kopf_zeile() + "<row r=\"2\">" + zelle("A2", "V-1") + zelle("B2", "Lohn") + "</row>");
  // Two imports hold the gate, each on a thread of its own.
  std::mutex m;
  std::condition_variable cv;
  bool frei = false;
  std::vector<std::thread> halter;
  for (int i = 0; i < 2; ++i)
    halter.emplace_back([&] {
      ImportTor tor;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return frei; });
    });
  ASSERT_TRUE(warten_bis([] { return import_tor_belegt() == 2; }));
  auto freigeben = [&] {
    {
      std::lock_guard lock(m);
      frei = true;
    }
    cv.notify_all();
    for (auto& t : halter) t.join();
    halter.clear();
  };
  const std::string grenze = "grenzeXYZ";
  std::string koerper = "--" + grenze +
                        "\r\nContent-Disposition: form-data; name=\"datei\"; filename=\"a.xlsx\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n" +
                        datei + "\r\n--" + grenze + "--\r\n";
  std::string anfrage = "POST " + pfad(mid, "/import") +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                        "\r\nOrigin: http://127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  for (const auto& [k, v] : browser_kopf(b))
    if (k == "Cookie") anfrage += "Cookie: " + v + "\r\n";
  anfrage += "Content-Type: multipart/form-data; boundary=" + grenze +
             "\r\nContent-Length: " + std::to_string(koerper.size()) + "\r\n\r\n" + koerper;
  socket_t sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adr{};
  adr.sin_family = AF_INET;
  adr.sin_port = htons(static_cast<uint16_t>(s.port()));
  adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool verbunden =
      ::connect(sock, reinterpret_cast<sockaddr*>(&adr), sizeof adr) == 0 &&
      ::send(sock, anfrage.data(), static_cast<int>(anfrage.size()), 0) == static_cast<int>(anfrage.size());
  bool wartet = verbunden && warten_bis([] { return import_tor_wartend() == 1; });
  if (!wartet) {
    sockel_schliessen(sock);
    freigeben();
    FAIL() << "Der Import wartet nicht am Tor";
  }
  sockel_schliessen(sock);
  EXPECT_TRUE(warten_bis([] { return import_tor_wartend() == 0; }))
      << "Der Import wartet noch, obwohl der Browser gegangen ist";
  EXPECT_EQ(import_tor_belegt(), 2);
  freigeben();
  EXPECT_EQ(zaehlen(s, "SELECT COUNT(*) FROM verarbeitung"), 0);
  // With the gate open again, the next upload is read.
  auto v = hochladen(b, mid, "a.xlsx", datei);
  ASSERT_TRUE(v);
  EXPECT_TRUE(enthaelt_text(v->body, "name=\"token\""));
}

// A form body of more fields than any page of the program has is refused
// before a page looks at it; one field fewer is served.
TEST_F(Feindlich, FormularMitZuVielenFeldern) {
  std::string koerper = "token=x";
  for (size_t i = 1; i < FORMULAR_FELDER_MAX; ++i) koerper += "&f=" + std::to_string(i % 10);
  auto kopf = browser_kopf(b);
  auto r = import_client(b).Post(pfad(mid, "/import/vorschau").c_str(), kopf, koerper + "&f=1",
                                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_TRUE(enthaelt_text(r->body, "Zu viele Daten"));
  r = import_client(b).Post(pfad(mid, "/import/vorschau").c_str(), kopf, koerper,
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r->body, "Die Vorschau ist abgelaufen"));
}
