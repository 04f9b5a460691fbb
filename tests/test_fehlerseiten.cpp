// Error pages: an exception anywhere in a page becomes the internal-error
// page, a database error the database-error page, and nothing half-written
// stays behind.
#include <gtest/gtest.h>

#include <thread>

#include "hilfe/testserver.h"
#include "plattform_texte.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/schema.h"
#include "server/server.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// A server with pages of the test's own, all open so the guard lets them through.
class FehlerServer {
 public:
  // The order matters: folder and database exist before init_db, the routes before the server is
  // built, and the port is bound before the thread listens. The final wait ensures that requests
  // and the stop in the destructor meet a running server.
  FehlerServer() {
    programmordner_festlegen(ordner.pfad().string());
    aktive_datenbank_setzen(ordner / "v.db", "Standard (neben der exe)");
    init_db();
    // The insert succeeds before the exception, so the test can tell whether the row is rolled
    // back.
    router.get("/status", "status", [](Anfrage& a) {
      a.db().ausfuehren("INSERT INTO mandant (name, created) VALUES ('halb', 'x')");
      throw std::runtime_error("absichtlich");
    });
    router.get("/login", "login", [](Anfrage& a) {
      a.db().ausfuehren("INSERT INTO mandant (name, created) VALUES ('halb', 'x')");
      a.db().ausfuehren("INSERT INTO gibt_es_nicht VALUES (1)");
    });
    // An int is not a std::exception, so this also covers a handler that catches by that base
    // class alone.
    router.get("/einrichtung", "einrichtung", [](Anfrage&) { throw 42; });
    svr = server_bauen(router);
    port = svr->bind_to_any_port("127.0.0.1");
    t = std::thread([this] { svr->listen_after_bind(); });
    while (!svr->is_running()) std::this_thread::yield();
  }
  // Stopping makes the listening call return, which lets the join finish. Destroying a thread that
  // is still joinable would terminate the program.
  ~FehlerServer() {
    svr->stop();
    t.join();
  }
  // Declared first and so destroyed last: the folder with the database outlives the server.
  TempOrdner ordner;
  Router router;
  std::unique_ptr<httplib::Server> svr;
  std::thread t;
  int port = 0;
};

}  // namespace

TEST(Fehlerseiten, AusnahmenWerdenZuSeitenUndNichtsBleibtHalbGeschrieben) {
  FehlerServer s;
  Browser b(s.port);

  auto r = b.get("/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_NE(r->body.find("<title>Interner Fehler</title>"), std::string::npos);
  EXPECT_NE(r->body.find("Es ist ein unerwarteter Fehler aufgetreten. Details stehen im Konsolenfenster der App."),
            std::string::npos);
  EXPECT_EQ(r->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis");

  r = b.get("/login");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_NE(r->body.find("<title>Datenbankfehler</title>"), std::string::npos);
  EXPECT_NE(r->body.find("Die Datenbank konnte nicht gelesen oder geschrieben werden (no such table: gibt_es_nicht). "
                         "Datei: " + DB_PATH() + "."),
            std::string::npos);
  EXPECT_NE(r->body.find("(z. B. " + ORDNER_OHNE_SCHREIBRECHT_TEXT + ")"), std::string::npos);

  r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);

  auto con = db::Verbindung::oeffnen(DB_PATH(), true);
  EXPECT_FALSE(con.eine("SELECT 1 FROM mandant")) << "a failed request must leave nothing behind";
  EXPECT_EQ(b.get("/status")->status, 500) << "the server keeps answering";
}
