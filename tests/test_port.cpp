// Port test, instance probe, port choice and the restart wait, against real
// sockets and web servers on loopback.
#include <gtest/gtest.h>

#include <mutex>

#include "common/faltung.h"
#include "server/instanz.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/port.h"
#include "test_port_fremde.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

long offene_deskriptoren() { return offene_griffe(); }

// The answer of this program: both identification headers.
void eigene_kennung(httplib::Response& res) {
  res.set_header("X-Anwendung", APP_KENNUNG);
  res.set_header("X-Instanz", instanz_kennung());
}

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override { aktive_datenbank_setzen(ordner_ / "verzeichnis.db", "Standard (neben der exe)"); }
  TempOrdner ordner_;
};

// A run of consecutive ports, each held by a stranger from the factory, and
// the given number of free ports right after it.
template <class T>
std::vector<std::unique_ptr<T>> reihe_belegen(int anzahl, int& start,
                                              const std::function<std::unique_ptr<T>(int port, int index)>& fabrik,
                                              int frei_dahinter = 0) {
  start = freie_ports(anzahl + frei_dahinter);
  std::vector<std::unique_ptr<T>> reihe;
  for (int i = 0; i < anzahl; ++i) reihe.push_back(fabrik(start + i, i));
  return reihe;
}

}  // namespace

// ---- port_belegt ----

TEST(PortBelegt, ErkenntBelegteUndFreiePortsOhneEtwasOffenZuLassen) {
  struct Fall {
    const char* name;
    std::function<int(std::vector<socket_t>&)> aufbauen;  // returns the port
    bool belegt;
  };
  std::vector<Fall> faelle = {
      {"niemand da", [](std::vector<socket_t>&) { return freier_port(); }, false},
      {"lauscht auf 127.0.0.1",
       [](std::vector<socket_t>& halten) {
         int p = freier_port();
         halten.push_back(sockel_binden(p));
         return p;
       },
       true},
      {"lauscht auf allen Adressen",
       [](std::vector<socket_t>& halten) {
         socket_t fd = ::socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_ANY);
         ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
         ::listen(fd, 4);
         socklen_t l = sizeof a;
         getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
         halten.push_back(fd);
         return static_cast<int>(ntohs(a.sin_port));
       },
       true},
      {"gebunden, aber lauscht nicht",
       [](std::vector<socket_t>& halten) {
         int p = freier_port();
         halten.push_back(sockel_binden(p, false, {}));
         return p;
       },
       true},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::vector<socket_t> halten;
    int port = f.aufbauen(halten);
    for (socket_t fd : halten) ASSERT_NE(fd, INVALID_SOCKET);
    long vorher = offene_deskriptoren();
    EXPECT_EQ(port_belegt(port), f.belegt);
    EXPECT_EQ(offene_deskriptoren(), vorher);
    for (socket_t fd : halten) sockel_schliessen(fd);
  }
}

// A predecessor that has just let go of the port leaves connections in
// TIME_WAIT behind; a plain bind on Linux still refuses the port, the port
// test must not.
TEST(PortBelegt, NurNochTimeWaitGiltAlsFrei) {
  // Our server binds with SO_REUSEADDR; the test bind mirrors it, so a port
  // counts as free exactly when the server could bind it.
  for (int option : {SO_REUSEADDR}) {
    SCOPED_TRACE("SO_REUSEADDR");
    int port = freier_port();
    socket_t lauscher = sockel_binden(port, true, {option});
    ASSERT_NE(lauscher, INVALID_SOCKET);
    socket_t client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback_adresse(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socket_t server_seite = ::accept(lauscher, nullptr, nullptr);
    ASSERT_NE(server_seite, INVALID_SOCKET);
    sockel_schliessen(server_seite);  // the server closes first, so its end waits in TIME_WAIT
    char c;
    ASSERT_EQ(::recv(client, &c, 1, 0), 0) << "das Ende der Verbindung kommt beim Client an";
    sockel_schliessen(client);
    sockel_schliessen(lauscher);

    socket_t schlicht = ::socket(AF_INET, SOCK_STREAM, 0);
    bool schlicht_gebunden = ::bind(schlicht, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    sockel_schliessen(schlicht);
#ifdef _WIN32
    // Windows itself lets a plain bind have a port in TIME_WAIT.
    if (schlicht_gebunden) GTEST_SKIP() << "ein Port in TIME_WAIT ist hier für jeden bind frei";
#endif
    ASSERT_FALSE(schlicht_gebunden) << "kein TIME_WAIT entstanden, der Test prüft nichts";

    EXPECT_FALSE(port_belegt(port));
  }
}

// A program that listens without any reuse option, or with either of them,
// holds the port.
TEST(PortBelegt, LauschenderPortBleibtBelegtMitJederOption) {
#ifdef _WIN32
  const int dritte = SO_EXCLUSIVEADDRUSE;
#else
  const int dritte = SO_REUSEPORT;
#endif
  for (const std::vector<int>& optionen : std::vector<std::vector<int>>{{}, {SO_REUSEADDR}, {dritte}}) {
    SCOPED_TRACE(optionen.empty() ? 0 : optionen[0]);
    int port = freier_port();
    socket_t lauscher = sockel_binden(port, true, optionen);
    ASSERT_NE(lauscher, INVALID_SOCKET);
    EXPECT_TRUE(port_belegt(port));
    sockel_schliessen(lauscher);
  }
}

TEST(PortBelegt, UngueltigerPortIstBelegt) {
  EXPECT_TRUE(port_belegt(0));
  EXPECT_TRUE(port_belegt(65536));
}

// ---- instanz_kennung ----

TEST(Instanzkennung, GrossKleinschreibungUndSchraegstricheGebenDieselbeKennung) {
  EXPECT_EQ(instanz_kennung_fuer("c:\\taverdo\\verzeichnis.db"), "51a892d25e95d86f");
  EXPECT_EQ(instanz_kennung_fuer("C:\\Taverdo\\Verzeichnis.db"), "51a892d25e95d86f");
  EXPECT_EQ(instanz_kennung_fuer("C:/Taverdo/Verzeichnis.db"), "51a892d25e95d86f");
  EXPECT_NE(instanz_kennung_fuer("c:\\taverdo\\anderes.db"), "51a892d25e95d86f");
}

// Letter case folds by Unicode's simple case folding on every system:
// umlauts, Greek final sigma, the Kelvin sign, capital sharp s; a full
// folding (ß to ss) is not made, and other letters stay apart.
TEST(Instanzkennung, UnicodeEinfacheFaltungAufJedemSystem) {
  struct Fall {
    const char* a;
    const char* b;
    bool gleich;
  };
  for (const Fall& f :
       {Fall{"/srv/Büro/Verzeichnis.db", "/SRV/BÜRO/verzeichnis.DB", true},
        Fall{"/daten/ΣΟΦΙΑΣ.db", "/daten/σοφιας.db", true},
        Fall{"/daten/σοφιας.db", "/daten/σοφιας.db", true},
        Fall{"/daten/\u212Aunde.db", "/daten/kunde.db", true},
        Fall{"/daten/STRA\u1E9EE.db", "/daten/straße.db", true}, Fall{"/daten/ÖL.db", "/daten/öl.db", true},
        Fall{"/daten/straße.db", "/daten/strasse.db", false}, Fall{"/daten/büro.db", "/daten/buro.db", false},
        Fall{"/daten/\xff\xfeX.db", "/daten/\xff\xfex.db", true}}) {
    EXPECT_EQ(instanz_kennung_fuer(f.a) == instanz_kennung_fuer(f.b), f.gleich) << f.a << " / " << f.b;
  }
  EXPECT_EQ(einfach_falten("ÄÖÜ ẞ Σ ς µ İ Ǆ"), "äöü ß σ σ μ İ ǆ");
}

// ---- ist_eigene_instanz ----

TEST_F(PortTest, EigeneInstanzNachDenKopfzeilenDerEndgueltigenAntwort) {
  using Req = const httplib::Request&;
  using Res = httplib::Response&;
  struct Fall {
    const char* name;
    httplib::Server::Handler handler;
    bool eigen;
  };
  std::vector<Fall> faelle = {
      {"eigene Kennung auf /einrichtung",
       [](Req q, Res r) {
         if (q.path == "/einrichtung") eigene_kennung(r);
         r.set_content("ok", "text/plain");
       },
       true},
      {"Fehlerstatus zählt als Antwort",
       [](Req, Res r) {
         r.status = 404;
         eigene_kennung(r);
       },
       true},
      {"Serverfehler zählt als Antwort",
       [](Req, Res r) {
         r.status = 500;
         eigene_kennung(r);
       },
       true},
      {"Antwort ohne Inhalt",
       [](Req, Res r) {
         r.status = 204;
         eigene_kennung(r);
       },
       true},
      {"Weiterleitung zur Anmeldung",
       [](Req q, Res r) {
         if (q.path == "/einrichtung") return r.set_redirect("/login?weiter=%2Feinrichtung");
         if (q.path == "/login" && q.get_param_value("weiter") == "/einrichtung") eigene_kennung(r);
       },
       true},
      {"relative Weiterleitung",
       [](Req q, Res r) {
         if (q.path == "/einrichtung") return r.set_redirect("anmelden", 303);
         if (q.path == "/anmelden") eigene_kennung(r);
       },
       true},
      {"Cookies werden nicht mitgeschickt",
       [](Req q, Res r) {
         if (q.path == "/einrichtung") {
           r.set_header("Set-Cookie", "verzeichnis_sitzung=x; Path=/");
           return r.set_redirect("/login");
         }
         if (!q.has_header("Cookie")) eigene_kennung(r);
       },
       true},
      {"nur die erste Antwort trägt die Kennung",
       [](Req q, Res r) {
         eigene_kennung(r);
         if (q.path == "/einrichtung") {
           r.set_redirect("/woanders");
         } else {
           r.headers.erase("X-Anwendung");
           r.headers.erase("X-Instanz");
         }
       },
       false},
      {"Weiterleitung im Kreis",
       [](Req, Res r) {
         eigene_kennung(r);
         r.set_redirect("/einrichtung");
       },
       false},
      {"Taverdo auf einer anderen Datenbank",
       [](Req, Res r) {
         r.set_header("X-Anwendung", APP_KENNUNG);
         r.set_header("X-Instanz", instanz_kennung_fuer("/anderswo/verzeichnis.db"));
       },
       false},
      {"andere Anwendung mit gleicher Instanz",
       [](Req, Res r) {
         r.set_header("X-Anwendung", "Verarbeitungsverzeichnis2");
         r.set_header("X-Instanz", instanz_kennung());
       },
       false},
      {"nur X-Anwendung", [](Req, Res r) { r.set_header("X-Anwendung", APP_KENNUNG); }, false},
      {"fremder Webserver", [](Req, Res r) { r.set_content("<h1>Hallo</h1>", "text/html"); }, false},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Webserver w(f.handler);
    EXPECT_EQ(ist_eigene_instanz(w.port()), f.eigen);
  }
}

TEST_F(PortTest, WeiterleitungAufEinenAnderenPortWirdVerfolgt) {
  Webserver ziel([](const httplib::Request&, httplib::Response& r) { eigene_kennung(r); });
  std::string ort = "http://127.0.0.1:" + std::to_string(ziel.port()) + "/login";
  Webserver start([ort](const httplib::Request&, httplib::Response& r) { r.set_redirect(ort); });
  EXPECT_TRUE(ist_eigene_instanz(start.port()));
}

TEST_F(PortTest, KeineHttpAntwortIstNichtDieEigeneInstanz) {
  Fremder muell(freier_port(), Fremder::Art::Muell);
  EXPECT_FALSE(ist_eigene_instanz(muell.port()));
  EXPECT_FALSE(ist_eigene_instanz(freier_port()));
}

// A listener that never answers costs the probe's time limit, not a hang.
TEST_F(PortTest, StummerLauscherIstNichtDieEigeneInstanz) {
  Fremder stumm(freier_port(), Fremder::Art::Stumm);
  EXPECT_FALSE(ist_eigene_instanz(stumm.port()));
}

// One time limit covers the whole probe, redirects included: a chain of
// slow redirects that takes longer than the limit altogether (though each
// step takes far less) ends before it reaches the own instance at its end.
TEST_F(PortTest, WeiterleitungenTeilenSichEinZeitlimit) {
  constexpr int SCHRITTE = 5;
  Webserver ziel([](const httplib::Request&, httplib::Response& r) { eigene_kennung(r); });
  std::vector<std::unique_ptr<Webserver>> kette;
  std::string weiter = "http://127.0.0.1:" + std::to_string(ziel.port()) + "/einrichtung";
  for (int i = 0; i < SCHRITTE; ++i) {
    kette.push_back(std::make_unique<Webserver>([weiter](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      r.set_redirect(weiter);
    }));
    weiter = "http://127.0.0.1:" + std::to_string(kette.back()->port()) + "/einrichtung";
  }
  EXPECT_FALSE(ist_eigene_instanz(kette.back()->port()));
  // The same chain without the waits leads there.
  std::vector<std::unique_ptr<Webserver>> schnell;
  weiter = "http://127.0.0.1:" + std::to_string(ziel.port()) + "/einrichtung";
  for (int i = 0; i < SCHRITTE; ++i) {
    schnell.push_back(std::make_unique<Webserver>(
        [weiter](const httplib::Request&, httplib::Response& r) { r.set_redirect(weiter); }));
    weiter = "http://127.0.0.1:" + std::to_string(schnell.back()->port()) + "/einrichtung";
  }
  EXPECT_TRUE(ist_eigene_instanz(schnell.back()->port()));
}

// The real frame of this program identifies itself to the probe.
TEST(EigeneInstanz, DerEchteServerErkenntSichSelbst) {
  TestServer ts;
  EXPECT_TRUE(ist_eigene_instanz(ts.port()));
  aktive_datenbank_setzen(ts.ordner() / "anderes.db", "verzeichnis.ini");
  // The server announces the switched database, and so does the probe.
  EXPECT_TRUE(ist_eigene_instanz(ts.port()));
}

// ---- port_waehlen ----

TEST_F(PortTest, FesterPort) {
  int frei = freier_port();
  PortWahl w = port_waehlen(frei, true);
  EXPECT_EQ(w.port, frei);
  EXPECT_FALSE(w.laeuft_schon);

  Webserver eigen([](const httplib::Request&, httplib::Response& r) { eigene_kennung(r); });
  w = port_waehlen(eigen.port(), true);
  EXPECT_EQ(w.port, eigen.port());
  EXPECT_TRUE(w.laeuft_schon);

  Webserver fremd(
      [](const httplib::Request&, httplib::Response& r) { r.set_content("fremd", "text/plain"); });
  w = port_waehlen(fremd.port(), true);
  EXPECT_FALSE(w.port.has_value());
  EXPECT_FALSE(w.laeuft_schon);
}

TEST_F(PortTest, FesterPortWeichtNichtAufDenNachbarnAus) {
  int start = 0;
  auto reihe = reihe_belegen<Fremder>(
      1, start, [](int p, int) { return std::make_unique<Fremder>(p, Fremder::Art::Muell); }, 1);
  ASSERT_FALSE(port_belegt(start + 1));
  EXPECT_FALSE(port_waehlen(start, true).port.has_value());
}

TEST_F(PortTest, OhneFestenPortGehtEsZumNaechstenFreien) {
  int start = 0;
  // A foreign web server, a non-HTTP program and another instance: all strangers.
  auto reihe = reihe_belegen<Webserver>(3, start, [](int p, int art) {
    return std::make_unique<Webserver>(
        [art](const httplib::Request&, httplib::Response& r) {
          if (art == 1) r.set_content("fremd", "text/plain");
          if (art == 2) {
            r.set_header("X-Anwendung", APP_KENNUNG);
            r.set_header("X-Instanz", "0000000000000000");
          }
        },
        p);
  }, 1);
  int nachbar = start + 3;
  ASSERT_FALSE(port_belegt(nachbar));
  PortWahl w = port_waehlen(start, false);
  EXPECT_EQ(w.port, nachbar);
  EXPECT_FALSE(w.laeuft_schon);
}

TEST_F(PortTest, OhneFestenPortWirdDieEigeneInstanzImBereichGefunden) {
  int start = 0;
  auto reihe = reihe_belegen<Webserver>(3, start, [](int p, int i) {
    bool eigen = i == 2;
    return std::make_unique<Webserver>(
        [eigen](const httplib::Request&, httplib::Response& r) {
          if (eigen) eigene_kennung(r);
        },
        p);
  });
  PortWahl w = port_waehlen(start, false);
  EXPECT_EQ(w.port, start + 2);
  EXPECT_TRUE(w.laeuft_schon);
}

TEST_F(PortTest, AlleZwanzigPortsBelegtGibtNichts) {
  int start = 0;
  auto reihe = reihe_belegen<Fremder>(
      PORT_SUCHBREITE, start, [](int p, int) { return std::make_unique<Fremder>(p, Fremder::Art::Muell); });
  PortWahl w = port_waehlen(start, false);
  EXPECT_FALSE(w.port.has_value());
  EXPECT_FALSE(w.laeuft_schon);
}

// ---- auf_freien_port_warten ----

TEST(AufFreienPortWarten, WartetBisDerVorgaengerDenPortFreigibt) {
  int port = freier_port();
  socket_t lauscher = sockel_binden(port);
  ASSERT_NE(lauscher, INVALID_SOCKET);
  std::mutex m;
  bool freigegeben = false;
  std::thread vorgaenger([&] {
    // Lets go only once the waiting side has tested the port and found it
    // taken: its test connection has arrived.
    socket_t probe = ::accept(lauscher, nullptr, nullptr);
    if (probe != INVALID_SOCKET) sockel_schliessen(probe);
    std::lock_guard l(m);
    freigegeben = true;
    sockel_schliessen(lauscher);
  });
  auf_freien_port_warten(port);
  bool beim_ende_frei;
  {
    std::lock_guard l(m);
    beim_ende_frei = freigegeben;
    // A wait that never tested the port leaves the predecessor waiting.
    if (!freigegeben) sockel_abschalten(lauscher);
  }
  vorgaenger.join();
  EXPECT_TRUE(beim_ende_frei) << "zurück, bevor der Port frei war";
  EXPECT_FALSE(port_belegt(port));
}
