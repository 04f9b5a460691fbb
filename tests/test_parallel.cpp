// Requests running while another request switches the active database.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hilfe/testserver.h"
#include "server/instanz.h"
#include "server/pfade.h"
#include "server/schema.h"

using namespace taverdo;
using namespace taverdo::test;

// Four reader threads keep requesting pages, each through its own Browser, while the main thread
// switches the active database 200 times. Every answer must name one of the two databases in
// X-Instanz and have status 200 or 302. The counters are read only after the flag has stopped the
// readers and all are joined.
TEST(Parallel, DatenbankWechselWaehrendAnfragenLaufen) {
  TestServer s;
  std::string a = s.db_pfad();
  std::string b = s.ordner() / "zweite.db";
  init_db(b);
  std::string kennung_a = instanz_kennung_fuer(a), kennung_b = instanz_kennung_fuer(b);

  std::atomic<bool> ende{false};
  std::atomic<int> fehler{0}, antworten{0};
  std::vector<std::thread> leser;
  for (int i = 0; i < 4; ++i) {
    leser.emplace_back([&, i] {
      Browser br(s.port());
      while (!ende) {
        auto r = br.get(i % 2 ? "/status" : "/mandant/1");
        if (!r) {
          ++fehler;
          continue;
        }
        std::string k = r->get_header_value("X-Instanz");
        if (k != kennung_a && k != kennung_b) ++fehler;
        if (r->status != 200 && r->status != 302) ++fehler;
        ++antworten;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    // Odd rounds activate a; the last round is 199, so a is the active path checked at the end.
    datenbank_aktivieren(i % 2 ? a : b, i % 2 ? "Standard (neben der exe)" : "in der Einrichtung gewählt");
    std::this_thread::yield();
  }
  ende = true;
  for (auto& t : leser) t.join();
  EXPECT_EQ(fehler.load(), 0);
  EXPECT_GT(antworten.load(), 0);
  EXPECT_EQ(DB_PATH(), a);
}
