// The writer queue: one writer at a time, a writer whose wait runs out
// leaves the queue without blocking the ones behind it, a thread holding
// the queue may write through a connection of its own; and over HTTP, many
// saves while long exports run, none refused for a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/datum.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"
#include "register/katalog.h"
#include "server/db.h"
#include "server/schreibschlange.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace std::chrono_literals;

TEST(Schreibschlange, AbgelaufeneWarteHaeltDieFolgendenNichtAuf) {
  TempOrdner o;
  const std::string pfad = o / "a.db";
  std::atomic<bool> freigeben{false};
  std::atomic<bool> gehalten{false};
  std::thread halter([&] {
    db::Schreibrecht r(pfad);
    gehalten = true;
    while (!freigeben) std::this_thread::sleep_for(1ms);
  });
  while (!gehalten) std::this_thread::sleep_for(1ms);

  // The first one behind the holder gives up after its wait.
  bool gesperrt = false;
  std::thread ungeduldig([&] {
    try {
      db::Schreibrecht r(pfad, 50ms);
    } catch (const db::Fehler& f) {
      gesperrt = f.gesperrt();
    }
  });
  ungeduldig.join();
  EXPECT_TRUE(gesperrt);

  // Another file has a queue of its own.
  { db::Schreibrecht anderes(o / "b.db", 50ms); }

  // The next one gets its turn as soon as the holder is done, although the
  // ticket before it was never used.
  std::atomic<bool> dran{false};
  std::thread geduldig([&] {
    db::Schreibrecht r(pfad, 60s);
    dran = true;
  });
  freigeben = true;
  halter.join();
  geduldig.join();
  EXPECT_TRUE(dran);
}

TEST(Schreibschlange, HalterSchreibtUeberEigeneVerbindung) {
  TempOrdner o;
  const std::string pfad = o / "a.db";
  {
    auto con = db::Verbindung::oeffnen(pfad, false);
    con.skript("CREATE TABLE t (x TEXT)");
  }
  // A step that holds the queue (a restore) can still write on its own
  // connection; a writer of another thread waits for the whole step.
  std::optional<db::Schreibrecht> schritt;
  schritt.emplace(pfad);
  std::atomic<bool> fertig{false};
  std::thread anderer([&] {
    auto con = db::Verbindung::oeffnen(pfad, false);
    con.ausfuehren("INSERT INTO t VALUES ('anderer')");
    con.commit();
    fertig = true;
  });
  auto con = db::Verbindung::oeffnen(pfad, false);
  con.ausfuehren("INSERT INTO t VALUES ('schritt')");
  con.commit();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fertig) << "ein anderer Schreiber kam in den Schritt";
  auto z = con.eine("SELECT group_concat(x) AS alle FROM t");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->text("alle"), "schritt");
  schritt.reset();
  anderer.join();
  EXPECT_TRUE(fertig);
}

namespace {

std::int64_t register_anlegen(TestServer& s, int anzahl) {
  auto con = s.db();
  con.ausfuehren("INSERT INTO mandant (name, rolle, created) VALUES ('Muster GmbH', 'Verantwortlicher', ?)",
                 {now_iso()});
  const std::int64_t mid = con.letzte_id();
  for (int i = 0; i < anzahl; ++i)
    con.ausfuehren(
        "INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, zweck, rechtsgrundlage, betroffene, "
        "datenkategorien, status, notizen, updated) VALUES (?, ?, ?, ?, ?, ?, ?, 'Aktiv', ?, ?)",
        {static_cast<long long>(mid), "V-" + std::to_string(1000 + i), "Tätigkeit " + std::to_string(i),
         std::string(300, 'z'), "Art. 6 Abs. 1 lit. b DSGVO", "Kunden, Lieferanten", "Name, Anschrift",
         std::string(400, 'n'), now_iso()});
  con.commit();
  return mid;
}

}  // namespace

TEST(Schreibschlange, SpeichernWaehrendLangerExporteOhneSperrfehler) {
  TestServer s;
  const std::int64_t mid = register_anlegen(s, 2000);
  const std::string m = "/mandant/" + std::to_string(mid);
  s.angemeldet();

  std::atomic<bool> schreiber_fertig{false};
  std::atomic<int> exporte_laufend{0}, exporte{0}, speichern_neben_export{0};
  std::vector<std::string> fehler;
  std::mutex fehler_m;
  auto melden = [&](const std::string& t) {
    std::lock_guard<std::mutex> l(fehler_m);
    fehler.push_back(t);
  };

  // Long reads of the whole register, one after the other, until the
  // writers are done.
  std::vector<std::thread> leser;
  for (const char* pfad : {"/export.xlsx", "/export.csv", "/druck"}) {
    leser.emplace_back([&, pfad] {
      Browser b = s.angemeldet();
      while (!schreiber_fertig) {
        ++exporte_laufend;
        auto r = b.get(m + pfad);
        --exporte_laufend;
        if (!r || r->status != 200)
          melden(std::string(pfad) + ": " + (r ? std::to_string(r->status) : "keine Antwort"));
        ++exporte;
      }
    });
  }
  while (exporte_laufend == 0) std::this_thread::yield();

  constexpr int SCHREIBER = 8, JE_SCHREIBER = 12;
  std::vector<std::thread> schreiber;
  for (int w = 0; w < SCHREIBER; ++w) {
    schreiber.emplace_back([&, w] {
      Browser b = s.angemeldet();
      for (int i = 0; i < JE_SCHREIBER; ++i) {
        const std::string vid = std::to_string(1 + (w * JE_SCHREIBER + i) % 2000);
        httplib::Result r = [&]() -> httplib::Result {
          switch (i % 3) {
            case 0:
              return b.post(m + "/neu", {{"nr", "N-" + std::to_string(w) + "-" + std::to_string(i)},
                                         {"bezeichnung", "Neu " + std::to_string(w)}});
            case 1:
              return b.post(
                  "/v/" + vid + "/bearbeiten",
                  {{"nr", "V-" + vid}, {"bezeichnung", "Geändert " + std::to_string(w)}, {"stand", ""}});
            default:
              return b.post("/v/" + vid + "/geprueft", {});
          }
        }();
        if (!r || r->status != 302)
          melden("Speichern " + std::to_string(i % 3) + ": " +
                 (r ? std::to_string(r->status) + " " + r->body.substr(0, 300) : "keine Antwort"));
        if (exporte_laufend > 0) ++speichern_neben_export;
      }
    });
  }
  for (auto& t : schreiber) t.join();
  schreiber_fertig = true;
  for (auto& t : leser) t.join();

  EXPECT_TRUE(fehler.empty()) << fehler.size() << " Fehler, der erste: " << (fehler.empty() ? "" : fehler[0]);
  EXPECT_GT(speichern_neben_export.load(), 0);
  auto con = s.db();
  EXPECT_EQ(con.eine("SELECT count(*) AS n FROM verarbeitung")->zahl("n"),
            2000 + SCHREIBER * (JE_SCHREIBER / 3));
  // Every save wrote its history entry in the same transaction.
  EXPECT_EQ(con.eine("SELECT count(*) AS n FROM historie")->zahl("n"), SCHREIBER * JE_SCHREIBER);
}

// A save that does not get its turn within the lock wait (a step holding
// the queue for longer) gets the database-error page with its input, as
// when another program holds the lock; afterwards the same save goes in.
TEST(Schreibschlange, ZuLangeGehalteneSchlangeGibtFehlerseiteMitEingaben) {
  TestServer s;
  const std::int64_t mid = register_anlegen(s, 1);
  Browser b = s.angemeldet();
  const httplib::Params form{{"nr", "N-1"}, {"bezeichnung", "Während der Sperre getippt"}};
  const std::string ziel = "/mandant/" + std::to_string(mid) + "/neu";
  {
    db::Schreibrecht schritt(s.db_pfad());
    auto r = b.post(ziel, form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find("gesperrt). Datei: "), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("Während der Sperre getippt"), std::string::npos);
  }
  auto con = s.db();
  EXPECT_EQ(con.eine("SELECT count(*) AS n FROM verarbeitung")->zahl("n"), 1);
  auto r = b.post(ziel, form);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302) << r->body;
  EXPECT_EQ(con.eine("SELECT count(*) AS n FROM verarbeitung")->zahl("n"), 2);
}
