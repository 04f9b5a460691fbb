// Memory of large answers goes back to the system once the server is quiet,
// and the thread that does it never holds up the end of a process: neither
// the test program (which ends through main and runs every destructor) nor
// the program file stopped by its button.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "server/db.h"
#include "server/kompression.h"
#include "server/speicher.h"
#include "test_update_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// 300 activities with long notes: the print view is about 700 KB.
void register_fuellen(db::Verbindung con) {
  con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Groß & Klein KG', '2026-01-01T00:00:00')");
  con.ausfuehren(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO verarbeitung (mandant_id, bezeichnung, notizen, updated) "
      "SELECT 1, 'Tätigkeit ' || i, printf('%.2000c', 'x'), '2026-01-01T00:00:00' FROM n");
  con.commit();
}

// The print view of that register, checked to be a large answer.
void grosse_antwort_holen(Browser& b) {
  auto r = b.get("/mandant/1/druck");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  ASSERT_GE(r->body.size(), GROSSE_ANTWORT);
}

}  // namespace

// After a large answer the memory goes back once no request runs. When
// this test ends, the thread that did it waits for the next large answer:
// the state in which the process must still be able to end (below).
TEST(SpeicherRueckgabe, NachGrosserAntwortInDerRuhe) {
  TestServer server;
  register_fuellen(server.db());
  auto b = server.angemeldet();
  const long vorher = speicher_rueckgaben();
  ASSERT_NO_FATAL_FAILURE(grosse_antwort_holen(b));
  const auto bis = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (speicher_rueckgaben() == vorher && std::chrono::steady_clock::now() < bis)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(speicher_rueckgaben(), vorher) << "keine Rückgabe zwei Minuten nach der großen Antwort";
}

// Every answer leaves freed memory, not only large text pages: a workbook,
// a CSV file and a short answer are each followed by a hand-back in the
// quiet after them.
TEST(SpeicherRueckgabe, NachJederArtVonAntwort) {
  TestServer server;
  register_fuellen(server.db());
  auto b = server.angemeldet();
  const auto rueckgabe_abwarten = [](long vorher, const std::string& nach) {
    const auto bis = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (speicher_rueckgaben() == vorher && std::chrono::steady_clock::now() < bis)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(speicher_rueckgaben(), vorher) << "keine Rückgabe zwei Minuten nach " << nach;
  };
  // The sign-in's answers asked for rounds of their own: counted once the
  // count has stood still for a while (a round comes half a second after
  // the last answer), so none of them is taken for the next answer's.
  const auto stillstand_abwarten = [] {
    for (long c = -1; c != speicher_rueckgaben();) {
      c = speicher_rueckgaben();
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
  };
  for (const char* weg : {"/mandant/1/export.xlsx", "/mandant/1/export.csv", "/status"}) {
    SCOPED_TRACE(weg);
    stillstand_abwarten();
    const long vorher = speicher_rueckgaben();
    auto r = b.get(weg);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    rueckgabe_abwarten(vorher, weg);
  }
}

// The test program run as one process ends by itself after that test, with
// status 0, alone and among the others in shuffled order; the limit only
// catches a process that waits for ever at its end.
TEST(SpeicherRueckgabe, TestprogrammEndetDanach) {
  const std::string testprogramm = plattform::programmdatei();
  ASSERT_FALSE(testprogramm.empty());
  for (const char* filter : {"SpeicherRueckgabe.NachGrosserAntwortInDerRuhe",
                             "SpeicherRueckgabe.NachGrosserAntwortInDerRuhe:Kompression.*:Druck.*"}) {
    SCOPED_TRACE(filter);
    auto e = programm_ausfuehren({std::string("--gtest_filter=") + filter, "--gtest_shuffle"}, {}, "", "",
                                 testprogramm, 240);
    EXPECT_EQ(e.status, 0) << "Status -2: nach 240 s noch nicht beendet\n" << e.aus << e.fehler;
    EXPECT_NE(e.aus.find("[  PASSED  ]"), std::string::npos) << e.aus << e.fehler;
  }
}

// The program file, stopped by its button after a large answer, ends with
// status 0.
TEST(SpeicherRueckgabe, ProgrammEndetNachGrosserAntwort) {
  using namespace taverdo::test::update;
  const int port = freier_port();
  Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  register_fuellen(db::Verbindung::oeffnen(inst.db(), true));
  LaufendesProgramm p({}, saubere_umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port, 60)) << p.ausgabe();
  auto b = anmelden(port);
  ASSERT_NO_FATAL_FAILURE(grosse_antwort_holen(b));
  auto r = b.post("/einrichtung/programm", {{"aktion", "beenden"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(im_body(r, "Programm beendet")) << r->body;
  EXPECT_EQ(p.warten(120), 0) << "nach 120 s noch nicht beendet\n" << p.ausgabe();
}
