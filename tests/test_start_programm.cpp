// The real program file started from a folder of its own, as an installation
// would run it: the banner, the active database it reports, the settings it
// obeys and the way it stops on a bad port.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/datum.h"
#include "common/text.h"
#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "platform/zeit.h"
#include "plattform_texte.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// The program file copied into an empty folder; with the marker file it is a
// development build, without it the delivered program.
class Installation {
 public:
  explicit Installation(bool entwicklung, const std::string& ini = {}) {
    programm_ = ordner_ / PROGRAMMNAME;
    fs::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm_));
    if (entwicklung) datei_schreiben(ordner_ / "taverdo.entwicklung", "");
    if (!ini.empty()) datei_schreiben(ordner_ / "verzeichnis.ini", ini);
  }
  const std::string& programm() const { return programm_; }
  // The folder as the program sees itself (symbolic links resolved).
  std::string ordner() const { return plattform::pfadtext(fs::canonical(ordner_.pfad())); }
  std::string operator/(const std::string& name) const { return ordner_ / name; }

 private:
  TempOrdner ordner_;
  std::string programm_;
};

// The program's own variables unset, whatever the test run inherited; the
// given ones set.
std::map<std::string, std::string> umgebung(std::map<std::string, std::string> setzen = {}) {
  for (const char* v : {"VVZ_DB", "VVZ_HOST", "VVZ_PORT"})
    if (!setzen.count(v)) setzen[v] = "\x01unset";
  return setzen;
}

// The lines of the output, whatever their line end (CR LF on Windows).
std::vector<std::string> zeilen(const std::string& text) {
  auto z = teilen(text, '\n');
  if (!z.empty() && z.back().empty()) z.pop_back();
  for (auto& zeile : z)
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
  return z;
}

std::string kopfzeile() {
  return "Taverdo 1.3.1 – © " + std::to_string(aktuelles_jahr()) + " Taverdo Software";
}
const std::string LAEUFT = "Läuft. Dieses Fenster offen lassen (Beenden: Strg+C oder Fenster schließen).";
const std::string NICHT_EINGERICHTET =
    "  Noch nicht eingerichtet – die Ersteinrichtung öffnet sich im Browser.";

std::string lokale_zeile(int port) {
  return "  Direkt an diesem Rechner:      http://127.0.0.1:" + std::to_string(port);
}

std::string port_fehler(const std::string& text) {
  return "\nFEHLER: Der Port muss eine Zahl zwischen 1 und 65535 sein (ist: „" + text +
         "“). Bitte VVZ_PORT bzw. „port“ in verzeichnis.ini korrigieren.\n";
}

// True when a server could listen on all addresses at this port now (the
// way the program binds, address reuse included).
bool port_frei_ueberall(int port) {
  socket_t s = socket(AF_INET, SOCK_STREAM, 0);
  int ja = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&ja), sizeof ja);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool frei = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 1) == 0;
  sockel_schliessen(s);
  return frei;
}

// Keeps the working directory of this test process elsewhere while it lives
// (the child started meanwhile inherits it).
class ImOrdner {
 public:
  explicit ImOrdner(const fs::path& p) : alt_(fs::current_path()) { fs::current_path(p); }
  ~ImOrdner() { fs::current_path(alt_); }

 private:
  fs::path alt_;
};

}  // namespace

TEST(Start, BannerInLeeremOrdner) {
  struct Fall {
    const char* name;
    std::string ini;
    bool netzwerk;
  };
  for (const Fall& f : {Fall{"Standard: Netzwerk", "", true},
                        Fall{"nur dieser Rechner", "[server]\nnetzwerk = NEIN  \n", false}}) {
    SCOPED_TRACE(f.name);
    Installation inst(true, f.ini);
    int port = freier_port();
    LaufendesProgramm p({}, umgebung({{"VVZ_PORT", std::to_string(port)}}), inst.programm());
    ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
    std::vector<std::string> erwartet = {kopfzeile(), LAEUFT};
    if (f.netzwerk) {
      erwartet.push_back("  Für die Benutzer im Netzwerk:  http://" + plattform::rechnername() + ":" +
                         std::to_string(port));
      erwartet.push_back(firewall_zeile(port));
    }
    erwartet.push_back(lokale_zeile(port));
    erwartet.push_back("  Datenbank: " + plattformpfad(inst.ordner() + "/verzeichnis.db") + "  (" +
                       QUELLE_STANDARD_TEXT + ")");
    erwartet.push_back(NICHT_EINGERICHTET);
    EXPECT_EQ(zeilen(p.ausgabe()), erwartet);

    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Nothing is created before the first-run setup.
    EXPECT_FALSE(fs::exists(inst / "verzeichnis.db"));
  }
}

TEST(Start, OhneAngabeAufPort5000) {
  StandardPortSperre sperre;
  if (!port_frei_ueberall(5000)) GTEST_SKIP() << "Port 5000 ist auf diesem Rechner belegt";
  Installation inst(true);
  LaufendesProgramm p({}, umgebung(), inst.programm());
  bool antwortet = p.warten_auf_port(5000);
  // Another program may have taken the port after the test above.
  if (enthaelt(p.ausgabe(), "FEHLER: ")) GTEST_SKIP() << p.ausgabe();
  ASSERT_TRUE(antwortet) << p.ausgabe();
  auto z = zeilen(p.ausgabe());
  EXPECT_NE(std::find(z.begin(), z.end(), lokale_zeile(5000)), z.end()) << p.ausgabe();
}

TEST(Start, DatenbankzeileNenntPfadUndQuelle) {
  TempOrdner arbeit;
  std::string cwd = fs::canonical(arbeit.pfad()).string();
  struct Fall {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> variablen;
    std::string ini;
    std::string zeile;  // "{ORDNER}" is the program folder
  };
  const std::string ini_pfad = "[datenbank]\npfad = ini.db\n";
  const std::vector<Fall> faelle = {
      {"Kommandozeile vor allem, relativ zum Arbeitsordner",
       {"--ohne-browser", "daten/Mein.SQLite"},
       {{"VVZ_DB", "umgebung.db"}},
       ini_pfad,
       "  Datenbank: " + plattformpfad(cwd + "/daten/Mein.SQLite") + "  (Startparameter (Verknüpfung))"},
      {"VVZ_DB vor der ini, relativ zum Arbeitsordner",
       {"x.db.bak"},
       {{"VVZ_DB", "u/umgebung.db"}},
       ini_pfad,
       "  Datenbank: " + plattformpfad(cwd + "/u/umgebung.db") + "  (Umgebungsvariable VVZ_DB)"},
      {"ini relativ zum Programmordner, mit Anführungszeichen und Backslash",
       {},
       {},
       "[datenbank]\npfad = \"daten\\x.db\"\n",
       "  Datenbank: {ORDNER}" + plattformpfad("/daten/x.db") + "  (verzeichnis.ini)"},
  };
  ImOrdner im(arbeit.pfad());
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Installation inst(true, f.ini);
    int port = freier_port();
    auto var = f.variablen;
    var["VVZ_PORT"] = std::to_string(port);
    LaufendesProgramm p(f.args, umgebung(var), inst.programm());
    ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
    std::string erwartet = f.zeile;
    if (auto i = erwartet.find("{ORDNER}"); i != std::string::npos) erwartet.replace(i, 8, inst.ordner());
    auto z = zeilen(p.ausgabe());
    EXPECT_NE(std::find(z.begin(), z.end(), erwartet), z.end()) << p.ausgabe();
  }
}

TEST(Start, UngueltigerPortBeendetMitMeldung) {
  struct Fall {
    const char* name;
    std::string ini;
    std::map<std::string, std::string> variablen;
    std::string port_text;
  };
  const std::vector<Fall> faelle = {
      {"VVZ_PORT zu groß", "[server]\nport = 6000\n", {{"VVZ_PORT", "70000"}}, "70000"},
      {"port keine Zahl", "[server]\nport =   abc \n", {}, "abc"},
      {"port null", "[server]\nnetzwerk = nein\nport = 0\n", {}, "0"},
  };
  for (const auto& f : faelle) {
    for (bool entwicklung : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (entwicklung ? ", Entwicklung" : ", ausgeliefert"));
      Installation inst(entwicklung, f.ini);
      // Standard input at its end: the Enter wait must not hang.
      ProzessErgebnis e = programm_ausfuehren({}, umgebung(f.variablen), "", "", inst.programm());
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.fehler, port_fehler(f.port_text));
      EXPECT_EQ(e.aus, entwicklung ? "" : "\nZum Schließen Enter drücken ...");
    }
  }
}

TEST(Start, UnlesbareEinstellungenHaltenNichtAuf) {
  std::string muell;
  for (int i = 0; i < 2048; ++i) muell.push_back(static_cast<char>((i * 7919 + 13) % 256));
  // Garbage, invalid UTF-8 and a broken header, then one readable section.
  std::string ini =
      muell + "\n[datenbank]\npfad = \xC3\x28.db\n[ser\xFFver]\nport = 1\n[server]\nnetzwerk = nein\n";
  Installation inst(true, ini);
  int port = freier_port();
  LaufendesProgramm p({}, umgebung({{"VVZ_PORT", std::to_string(port)}}), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  auto z = zeilen(p.ausgabe());
  // What could be read counts: local only, standard database.
  EXPECT_EQ(z, (std::vector<std::string>{
                   kopfzeile(), LAEUFT, lokale_zeile(port),
                   "  Datenbank: " + plattformpfad(inst.ordner() + "/verzeichnis.db") + "  (" + QUELLE_STANDARD_TEXT + ")",
                   NICHT_EINGERICHTET}));
}

#ifdef _WIN32
TEST(Start, BrowserNurOhneVVZ_NO_BROWSER) {
  GTEST_SKIP() << "der Browser wird unter Windows über die Shell geöffnet, nicht über ein xdg-open im PATH";
}
#else
TEST(Start, BrowserNurOhneVVZ_NO_BROWSER) {
  struct Lauf {
    std::vector<std::string> args;
    std::map<std::string, std::string> variablen;
    std::unique_ptr<Installation> inst;
    std::unique_ptr<LaufendesProgramm> p;
    int port = 0;
    std::string protokoll;
  };
  std::vector<Lauf> laeufe(3);
  laeufe[0].variablen = {{"VVZ_NO_BROWSER", "\x01unset"}};
  laeufe[1].variablen = {{"VVZ_NO_BROWSER", "0"}};
  laeufe[2].variablen = {{"VVZ_NO_BROWSER", "\x01unset"}};
  laeufe[2].args = {"--ohne-browser"};
  const char* path = std::getenv("PATH");
  for (auto& l : laeufe) {
    l.inst = std::make_unique<Installation>(true);
    // A stand-in for the desktop's opener that notes the address it got.
    fs::create_directory(*l.inst / "bin");
    l.protokoll = *l.inst / "geoeffnet.txt";
    datei_schreiben(*l.inst / "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + l.protokoll + "'\n");
    fs::permissions(*l.inst / "bin/xdg-open", fs::perms::owner_all);
    // An administrator, for the stop button below.
    datei_schreiben(*l.inst / "verzeichnis.db", "");
    auto admin = programm_ausfuehren({"--admin-passwort"}, umgebung(), "admin\ngeheim123\ngeheim123\n",
                                     l.inst->ordner(), l.inst->programm());
    ASSERT_EQ(admin.status, 0) << admin.aus << admin.fehler;
    l.port = freier_port();
    l.variablen["VVZ_PORT"] = std::to_string(l.port);
    l.variablen["PATH"] = *l.inst / "bin" + ":" + (path ? path : "/usr/bin:/bin");
    l.p = std::make_unique<LaufendesProgramm>(l.args, umgebung(l.variablen), l.inst->programm());
  }
  // The opener is called one second after the start, from a timer set
  // before the program serves; the stop button ends the program one and a
  // half seconds after its answer. Once a program and everything it started
  // have ended, its opener has been called if it was going to be.
  for (auto& l : laeufe) {
    ASSERT_TRUE(l.p->warten_auf_port(l.port)) << l.p->ausgabe();
    Browser b(l.port);
    auto r = b.post("/login", {{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", "/"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 302);
    r = b.post("/einrichtung/programm", {{"aktion", "beenden"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  for (auto& l : laeufe) EXPECT_EQ(l.p->warten(15), 0) << l.p->ausgabe();
  // The opener runs detached from the program: an orphan, and so a child of this test.
  ASSERT_TRUE(kinder_beendet());
  EXPECT_EQ(datei_lesen(laeufe[0].protokoll), "http://127.0.0.1:" + std::to_string(laeufe[0].port) + "\n");
  EXPECT_FALSE(fs::exists(laeufe[1].protokoll)) << "VVZ_NO_BROWSER=0";
  EXPECT_FALSE(fs::exists(laeufe[2].protokoll)) << "--ohne-browser";
}
#endif

#ifdef _WIN32
TEST(Start, GeschlosseneAusgabeBeendetDenServerNicht) {
  GTEST_SKIP() << "SIGPIPE beim Schreiben in eine geschlossene Leitung gibt es nur unter POSIX";
}
#else
TEST(Start, GeschlosseneAusgabeBeendetDenServerNicht) {
  // A console pipe whose reader has gone: writing the banner fails, the
  // server must still serve.
  Installation inst(true);
  int port = freier_port();
  int rohr[2];
  ASSERT_EQ(pipe(rohr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(rohr[0]);
    dup2(rohr[1], STDOUT_FILENO);
    dup2(rohr[1], STDERR_FILENO);
    setenv("VVZ_PORT", std::to_string(port).c_str(), 1);
    setenv("VVZ_NO_BROWSER", "1", 1);
    unsetenv("VVZ_DB");
    unsetenv("VVZ_HOST");
    execl(inst.programm().c_str(), inst.programm().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(rohr[0]);
  close(rohr[1]);
  bool antwortet = false;
  int st = 0;
  bool beendet = false;
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(WARTEFRIST);
  while (!antwortet && !beendet && std::chrono::steady_clock::now() < bis) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200)
      antwortet = true;
    else if (waitpid(pid, &st, WNOHANG) == pid)
      beendet = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!beendet) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  EXPECT_TRUE(antwortet) << "200 auf GET /status an Port " << port << " (höchstens " << WARTEFRIST << " s)";
  EXPECT_FALSE(beendet && WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE);
}
#endif

// --help, -h and /? print the usage text and end with status 0; an option
// the program does not know ends with a German error and status 2. Neither
// touches a database nor starts a server (with no settings the start would
// bind all interfaces).
TEST(Start, HilfeUndUnbekannteOptionStartenNichts) {
  for (const char* hilfe : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(hilfe);
    Installation inst(true);
    ProzessErgebnis e = programm_ausfuehren({hilfe}, umgebung(), "", "", inst.programm());
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.fehler, "");
    EXPECT_TRUE(enthaelt(e.aus, "Aufruf:")) << e.aus;
    for (const char* teil : {"--admin-passwort", "--ohne-browser", "--sicherung ZIEL", "VVZ_DB", "VVZ_HOST",
                             "VVZ_PORT", "VVZ_NO_BROWSER"})
      EXPECT_TRUE(enthaelt(e.aus, teil)) << teil;
    EXPECT_TRUE(enthaelt(e.aus, "Einstellungen: " + plattformpfad(inst.ordner() + "/verzeichnis.ini")))
        << e.aus;
    EXPECT_FALSE(enthaelt(e.aus, "Läuft.")) << e.aus;
    EXPECT_FALSE(fs::exists(plattform::pfad(inst / "verzeichnis.db")));
  }
  struct Fall {
    std::vector<std::string> args;
    std::string option;
  };
  for (const Fall& f :
       {Fall{{"--hilfe"}, "--hilfe"}, Fall{{"--ohne-browser", "-x"}, "-x"},
        Fall{{"--port=6000"}, "--port=6000"}, Fall{{"daten.db", "--netzwerk"}, "--netzwerk"}}) {
    SCOPED_TRACE(f.option);
    Installation inst(true);
    ProzessErgebnis e = programm_ausfuehren(f.args, umgebung(), "", "", inst.programm());
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.aus, "");
    EXPECT_TRUE(enthaelt(e.fehler, "FEHLER: Unbekannte Option „" + f.option + "“.")) << e.fehler;
    EXPECT_TRUE(enthaelt(e.fehler, "--help")) << e.fehler;
    EXPECT_FALSE(fs::exists(plattform::pfad(inst / "verzeichnis.db")));
    EXPECT_FALSE(fs::exists(plattform::pfad(inst / "daten.db")));
  }
}
