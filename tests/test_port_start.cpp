// Port choice in the start-up of the real program: hand-over to a running
// instance, the stop on a port held by a stranger, the move to a neighbouring
// port and the stop when the whole range is taken.
#include <gtest/gtest.h>

#include "server/port.h"
#include "test_port_fremde.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

using Umgebung = std::map<std::string, std::string>;

// Nothing of the test's own environment may choose port, address or database.
Umgebung umgebung(const std::string& port = {}) {
  Umgebung u = {{"VVZ_PORT", "\x01unset"}, {"VVZ_HOST", "\x01unset"}, {"VVZ_DB", "\x01unset"}};
  if (!port.empty()) u["VVZ_PORT"] = port;
  return u;
}

std::string bereits(int port) {
  return "Das Verzeichnis läuft bereits auf diesem Rechner (http://127.0.0.1:" + std::to_string(port) +
         ") – es wird nur der Browser geöffnet.";
}

std::string fremd_meldung(int port) {
  return "FEHLER: Port " + std::to_string(port) +
         " wird bereits von einem anderen Programm verwendet. Bitte das andere Programm beenden oder in "
         "verzeichnis.ini unter [server] einen anderen „port“ eintragen.";
}

const char* NUR_LOKAL = "[server]\nnetzwerk = nein\n";

}  // namespace

// The first start takes its free fixed port at once; a second start of the
// same copy (same database) hands over and starts nothing.
TEST(PortStart, ZweiterStartAufDerselbenDatenbankUebergibtAnDieLaufende) {
  Kopie kopie;
  int port = freier_port();
  LaufendesProgramm erstes({}, umgebung(std::to_string(port)), kopie.programm());
  ASSERT_TRUE(erstes.warten_auf_port(port)) << erstes.ausgabe();
  EXPECT_EQ(erstes.ausgabe().find("Hinweis: Port"), std::string::npos) << erstes.ausgabe();

  ProzessErgebnis zweites = programm_ausfuehren({}, umgebung(std::to_string(port)), "", "", kopie.programm());
  EXPECT_EQ(zweites.status, 0) << zweites.aus << zweites.fehler;
  EXPECT_NE(zweites.aus.find(bereits(port)), std::string::npos) << zweites.aus << zweites.fehler;
  EXPECT_EQ(zweites.aus.find("Läuft."), std::string::npos) << zweites.aus;

  // The first one keeps serving.
  EXPECT_TRUE(erstes.warten_auf_port(port));
}

// The same file under another spelling of its name in letter case (a
// case-insensitive file system, or as here a link): a second start hands
// over, on every system.
TEST(PortStart, ZweiterStartUnterAndererSchreibungUebergibt) {
  Kopie kopie;
  TempOrdner daten;
  const std::string klein = daten / "Büro.db", gross = daten / "BÜRO.db";
  datei_schreiben(klein, "");
#ifndef _WIN32
  std::filesystem::create_symlink(plattform::pfad(klein), plattform::pfad(gross));
#endif
  int port = freier_port();
  LaufendesProgramm erstes({klein}, umgebung(std::to_string(port)), kopie.programm());
  ASSERT_TRUE(erstes.warten_auf_port(port)) << erstes.ausgabe();
  ProzessErgebnis zweites =
      programm_ausfuehren({gross}, umgebung(std::to_string(port)), "", "", kopie.programm());
  EXPECT_EQ(zweites.status, 0) << zweites.aus << zweites.fehler;
  EXPECT_NE(zweites.aus.find(bereits(port)), std::string::npos) << zweites.aus << zweites.fehler;
}

// A restart: the predecessor was ended while a browser kept a connection
// open, so the port still has a connection in TIME_WAIT. The successor must
// count the port as free and serve on it.
TEST(PortStart, NeustartNachVerbindungInTimeWaitBekommtDenPort) {
  Kopie kopie;
  int port = freier_port();
  int vorgaenger_pid = 0;
  {
    LaufendesProgramm vorgaenger({}, umgebung(std::to_string(port)), kopie.programm());
    ASSERT_TRUE(vorgaenger.warten_auf_port(port)) << vorgaenger.ausgabe();
    vorgaenger_pid = vorgaenger.pid();
    httplib::Client browser("127.0.0.1", port);
    browser.set_keep_alive(true);
    ASSERT_TRUE(browser.Get("/status"));
    // The server's end closes first (the kernel closes it as the process
    // ends, before stop() returns) and waits in TIME_WAIT.
    vorgaenger.stop();
  }
  socket_t schlicht = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback_adresse(port);
  bool schlicht_gebunden = ::bind(schlicht, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  sockel_schliessen(schlicht);
#ifdef _WIN32
  // Windows itself lets a plain bind have a port in TIME_WAIT.
  if (schlicht_gebunden) GTEST_SKIP() << "ein Port in TIME_WAIT ist hier für jeden bind frei";
#endif
  ASSERT_FALSE(schlicht_gebunden) << "kein TIME_WAIT entstanden, der Test prüft nichts";

  LaufendesProgramm nachfolger({"--warte-auf=" + std::to_string(vorgaenger_pid)},
                               umgebung(std::to_string(port)), kopie.programm());
  EXPECT_TRUE(nachfolger.warten_auf_port(port)) << nachfolger.ausgabe();
  EXPECT_EQ(nachfolger.ausgabe().find("FEHLER"), std::string::npos) << nachfolger.ausgabe();
}

// A fixed port held by anything but this program on the same database stops
// the start with the fixed-port message. The silent listener costs one probe.
TEST(PortStart, FesterPortBeiEinemFremdenBeendetDenStart) {
  Kopie andere_kopie;
  struct Fall {
    const char* name;
    std::function<std::shared_ptr<void>(int)> belegen;
  };
  std::vector<Fall> faelle = {
      {"Taverdo auf einer anderen Datenbank",
       [&](int p) -> std::shared_ptr<void> {
         auto prog = std::make_shared<LaufendesProgramm>(
             std::vector<std::string>{}, umgebung(std::to_string(p)), andere_kopie.programm());
         if (!prog->warten_auf_port(p)) throw std::runtime_error(prog->ausgabe());
         return prog;
       }},
      {"anderer Webserver",
       [](int p) -> std::shared_ptr<void> {
         return std::make_shared<Webserver>(
             [](const httplib::Request&, httplib::Response& r) {
               r.set_content("<h1>Router</h1>", "text/html");
             },
             p);
       }},
      {"Programm, das kein HTTP spricht",
       [](int p) -> std::shared_ptr<void> { return std::make_shared<Fremder>(p, Fremder::Art::Muell); }},
      {"Lauscher, der nie antwortet",
       [](int p) -> std::shared_ptr<void> { return std::make_shared<Fremder>(p, Fremder::Art::Stumm); }},
  };
  Kopie kopie;
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    int port = freier_port();
    auto fremder = f.belegen(port);
    ProzessErgebnis e = programm_ausfuehren({}, umgebung(std::to_string(port)), "", "", kopie.programm());
    EXPECT_EQ(e.status, 1) << e.aus << e.fehler;
    EXPECT_NE(e.fehler.find(fremd_meldung(port)), std::string::npos) << e.fehler;
    EXPECT_EQ(e.aus.find("Läuft."), std::string::npos) << e.aus;
  }
}

// Without network access and without a port the program may move within
// 5000–5019. Everything that needs this fixed range is in this one test, so
// that no two tests fight over it.
TEST(PortStart, OhneNetzwerkUndOhnePortSuchtImBereichAb5000) {
  StandardPortSperre sperre;
  for (int p = 5000; p < 5000 + PORT_SUCHBREITE; ++p)
    if (port_belegt(p)) GTEST_SKIP() << "Port " << p << " ist auf diesem Rechner belegt";

  Kopie kopie(NUR_LOKAL);
  {
    // 5000–5002: another Taverdo on its own database, a web server, a
    // program that does not speak HTTP.
    Kopie andere(NUR_LOKAL);
    LaufendesProgramm anderes({}, umgebung("5000"), andere.programm());
    ASSERT_TRUE(anderes.warten_auf_port(5000)) << anderes.ausgabe();
    Webserver web([](const httplib::Request&, httplib::Response& r) { r.set_content("fremd", "text/plain"); },
                  5001);
    Fremder muell(5002, Fremder::Art::Muell);

    LaufendesProgramm erstes({}, umgebung(), kopie.programm());
    ASSERT_TRUE(erstes.warten_auf_port(5003)) << erstes.ausgabe();
    EXPECT_NE(erstes.ausgabe().find("Hinweis: Port 5000 ist schon belegt, verwende Port 5003."),
              std::string::npos)
        << erstes.ausgabe();

    // A second start of the same copy finds its instance behind the strangers.
    ProzessErgebnis zweites = programm_ausfuehren({}, umgebung(), "", "", kopie.programm());
    EXPECT_EQ(zweites.status, 0) << zweites.aus << zweites.fehler;
    EXPECT_NE(zweites.aus.find(bereits(5003)), std::string::npos) << zweites.aus << zweites.fehler;
    EXPECT_EQ(zweites.aus.find("Hinweis: Port"), std::string::npos) << zweites.aus;
  }
  {
    std::vector<std::unique_ptr<Fremder>> alle;
    for (int p = 5000; p < 5000 + PORT_SUCHBREITE; ++p)
      alle.push_back(std::make_unique<Fremder>(p, Fremder::Art::Muell));
    ProzessErgebnis e = programm_ausfuehren({}, umgebung(), "", "", kopie.programm());
    EXPECT_EQ(e.status, 1) << e.aus << e.fehler;
    EXPECT_NE(
        e.fehler.find("FEHLER: Die Ports 5000–5019 sind alle belegt. Bitte mit VVZ_PORT einen freien Port "
                      "angeben."),
        std::string::npos)
        << e.fehler;
  }
}
