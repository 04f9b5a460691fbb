// Restart and stop of the real program file: a copy runs in a folder of its
// own, the buttons and the settings form are posted to it, and the test
// watches the old process end and its successor take over.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "plattform_texte.h"
#include "server/port.h"
#include "test_serverbetrieb_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

const std::string ADMIN = "admin";
const std::string PASSWORT = "geheim123";

// The program's own variables unset, whatever the test run inherited; the
// given ones set.
std::map<std::string, std::string> umgebung(std::map<std::string, std::string> setzen = {}) {
  for (const char* v : {"VVZ_DB", "VVZ_HOST", "VVZ_PORT"})
    if (!setzen.count(v)) setzen[v] = "\x01unset";
  return setzen;
}

// A copy of the program file in a fresh folder (no development marker, so
// it runs as delivered) with an administrator made by its own console
// command in the database file db.
class Installation {
 public:
  explicit Installation(const std::string& ini, const std::string& db_name = "verzeichnis.db") {
    ordner_ = plattform::pfadtext(fs::canonical(tmp_.pfad()));
    programm_ = *this / PROGRAMMNAME;
    fs::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm_));
    db_ = *this / db_name;
    fs::create_directories(plattform::pfad(db_).parent_path());
    // An empty file is a new database: the command creates the schema.
    datei_schreiben(db_, "");
    std::vector<std::string> args{"--admin-passwort"};
    if (db_name != "verzeichnis.db") args.push_back(db_);
    auto e = programm_ausfuehren(args, umgebung(), ADMIN + "\n" + PASSWORT + "\n" + PASSWORT + "\n", ordner_,
                                 programm_);
    if (e.status != 0) throw std::runtime_error("--admin-passwort: " + e.aus + e.fehler);
    datei_schreiben(ini_pfad(), ini);
  }
  const std::string& programm() const { return programm_; }
  const std::string& ordner() const { return ordner_; }
  const std::string& db() const { return db_; }
  std::string ini_pfad() const { return *this / "verzeichnis.ini"; }
  // A path in the folder (a name with "/" in it is made the system's own).
  std::string operator/(const std::string& name) const {
    return plattform::pfadtext((plattform::pfad(ordner_) / plattform::pfad(name)).make_preferred());
  }

 private:
  TempOrdner tmp_;
  std::string ordner_, programm_, db_;
};

std::string server_ini(int port) {
  return "[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n";
}

Browser anmelden(int port) {
  Browser b(port);
  auto r = b.post("/login", {{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
  return b;
}

// The answer to GET /status on the port within the time, or nothing.
std::optional<httplib::Result> status(int port, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (std::chrono::steady_clock::now() < bis) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::optional<std::string> umgebungswert(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (beginnt_mit(e, name + "=")) return e.substr(name.size() + 1);
  return std::nullopt;
}

// Stops the successor with the stop button and checks that it ends.
void beenden_und_pruefen(Nachfolger& n, int port) {
  auto b = anmelden(port);
  auto r = b.post("/einrichtung/programm", {{"aktion", "beenden"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Programm beendet</h1>")) << r->body;
  EXPECT_EQ(n.warten(), 0);
}

}  // namespace

// The restart button: the old process ends by itself, the successor starts
// from the program folder with --warte-auf= and without a browser, and
// serves on the same port; its stop button ends it.
TEST(Neustart, KnopfStartetNachfolgerAufDemselbenPort) {
  int port = freier_port();
  Installation inst(server_ini(port));
  LaufendesProgramm alt({}, umgebung(), inst.programm());
  ASSERT_TRUE(alt.warten_auf_port(port)) << alt.ausgabe();
  int alt_pid = alt.pid();
  Nachfolger neu(alt);
  auto b = anmelden(port);

  auto r = b.post("/einrichtung/programm", {{"aktion", "neustart"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string adresse = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_TRUE(im_body(r, "<title>Neustart</title>")) << r->body;
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Programm wird neu gestartet</h1>")) << r->body;
  EXPECT_TRUE(im_body(r, "<p>Das Programm startet jetzt neu.</p>"));
  EXPECT_TRUE(im_body(r, "<p>Adresse: <b><a href=\"" + adresse + "\">" + adresse + "</a></b>"));
  EXPECT_TRUE(im_body(r, "data-neu=\"" + adresse + "\""));
  EXPECT_TRUE(im_body(r, "Programm manuell starten: <b>" + inst.programm() + "</b>"));

  EXPECT_EQ(alt.warten(), 0) << alt.ausgabe();
  ASSERT_TRUE(neu.finden()) << alt.ausgabe();
  EXPECT_NE(neu.pid(), alt_pid);
  ASSERT_TRUE(status(port, WARTEFRIST)) << alt.ausgabe();

  const ProzessBild bild = prozess_bild(neu.pid());
  EXPECT_EQ(bild.argumente, (std::vector<std::string>{inst.programm(), "--warte-auf=" + std::to_string(alt_pid)}));
  EXPECT_TRUE(plattform::dieselbe_datei(bild.arbeitsordner, inst.ordner())) << bild.arbeitsordner;
  EXPECT_EQ(umgebungswert(bild.umgebung, "VVZ_NO_BROWSER"), "1");
#ifndef _WIN32
  // Only standard input, output and error came along.
  std::set<std::string> fds;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(neu.pid()) + "/fd"))
    fds.insert(fd.path().filename().string());
  EXPECT_TRUE(fds.count("0") && fds.count("1") && fds.count("2"));
#endif

  beenden_und_pruefen(neu, port);
  EXPECT_FALSE(status(port, 0.5));
}

// What the successor inherits: a database path given relative to the old
// working directory arrives as an absolute one (same instance), VVZ_PORT
// and VVZ_HOST do not arrive (port and network access from verzeichnis.ini).
TEST(Neustart, NachfolgerErbtDatenbankAberNichtPortUndHost) {
  int alter_port = freier_port();
  int neuer_port = freier_port();
  ASSERT_NE(alter_port, neuer_port);
  Installation inst(server_ini(neuer_port), "daten/x.db");
  // The old process works in the folder above the installation (on the
  // same drive: on Windows no relative path leads to another one).
  const fs::path arbeitsordner_vorher = fs::current_path();
  fs::current_path(plattform::pfad(inst.ordner()).parent_path());
  struct Zurueck {
    fs::path p;
    ~Zurueck() { fs::current_path(p); }
  } zurueck{arbeitsordner_vorher};
  std::string relativ = plattform::pfadtext(fs::relative(plattform::pfad(inst.db()), fs::current_path()));
  ASSERT_FALSE(fs::path(relativ).is_absolute());
  LaufendesProgramm alt({relativ},
                        umgebung({{"VVZ_PORT", std::to_string(alter_port)}, {"VVZ_HOST", "127.0.0.1"}}),
                        inst.programm());
  Nachfolger neu(alt);
  auto vorher = status(alter_port, WARTEFRIST);
  ASSERT_TRUE(vorher) << alt.ausgabe();
  auto b = anmelden(alter_port);

  auto r = b.post("/einrichtung/programm", {{"aktion", "neustart"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(alt.warten(), 0) << alt.ausgabe();
  ASSERT_TRUE(neu.finden()) << alt.ausgabe();
  auto nachher = status(neuer_port, WARTEFRIST);
  ASSERT_TRUE(nachher) << alt.ausgabe();
  EXPECT_EQ((*nachher)->get_header_value("X-Instanz"), (*vorher)->get_header_value("X-Instanz"));

  const ProzessBild bild = prozess_bild(neu.pid());
  const auto& args = bild.argumente;
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(plattform::pfad(args[1]), plattform::pfad(inst.db()));
  const auto& env = bild.umgebung;
  EXPECT_EQ(umgebungswert(env, "VVZ_PORT"), std::nullopt);
  EXPECT_EQ(umgebungswert(env, "VVZ_HOST"), std::nullopt);

  beenden_und_pruefen(neu, neuer_port);
}

// After a switch to another database in the setup, a restart continues on
// that one, although VVZ_DB (which outranks verzeichnis.ini) still names the
// old file: the successor gets the active path, absolute. The restart page
// points at the port of verzeichnis.ini, where the successor listens, not at
// the one VVZ_PORT gave the old process.
TEST(Neustart, NachfolgerBleibtAufDerGewechseltenDatenbank) {
  int alter_port = freier_port();
  int neuer_port = freier_port();
  ASSERT_NE(alter_port, neuer_port);
  Installation inst(server_ini(neuer_port), "alt.db");
  const std::string neu_db = inst / "neu.db";
  datei_schreiben(neu_db, "");
  auto e = programm_ausfuehren({"--admin-passwort", neu_db}, umgebung(), "chefin\ngeheim-987\ngeheim-987\n",
                               inst.ordner(), inst.programm());
  ASSERT_EQ(e.status, 0) << e.aus << e.fehler;
  LaufendesProgramm alt({}, umgebung({{"VVZ_DB", inst.db()}, {"VVZ_PORT", std::to_string(alter_port)},
                                      {"VVZ_HOST", "127.0.0.1"}}),
                        inst.programm());
  ASSERT_TRUE(status(alter_port, WARTEFRIST)) << alt.ausgabe();
  Nachfolger neu(alt);
  auto b = anmelden(alter_port);
  auto wechsel = b.post("/einrichtung/datenbank", {{"art", "oeffnen"}, {"pfad", neu_db}});
  ASSERT_TRUE(wechsel);
  ASSERT_EQ(wechsel->status, 302) << wechsel->body;
  Browser chefin(alter_port);
  auto login = chefin.post("/login", {{"name", "chefin"}, {"passwort", "geheim-987"}, {"weiter", "/"}});
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 302);

  auto r = chefin.post("/einrichtung/programm", {{"aktion", "neustart"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  const std::string adresse = "http://127.0.0.1:" + std::to_string(neuer_port) + "/";
  EXPECT_TRUE(im_body(r, "data-neu=\"" + adresse + "\"")) << r->body;
  EXPECT_EQ(alt.warten(), 0) << alt.ausgabe();
  ASSERT_TRUE(neu.finden());
  ASSERT_TRUE(status(neuer_port, WARTEFRIST)) << alt.ausgabe();

  auto args = prozess_bild(neu.pid()).argumente;
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], neu_db);
  Browser danach(neuer_port);
  auto als_chefin = danach.post("/login", {{"name", "chefin"}, {"passwort", "geheim-987"}, {"weiter", "/"}});
  ASSERT_TRUE(als_chefin);
  EXPECT_EQ(als_chefin->status, 302) << "nicht die gewechselte Datenbank";
  auto als_admin = Browser(neuer_port).post("/login", {{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
  ASSERT_TRUE(als_admin);
  EXPECT_EQ(als_admin->status, 403) << "der Administrator der alten Datenbank";
  auto ende = danach.post("/einrichtung/programm", {{"aktion", "beenden"}});
  ASSERT_TRUE(ende);
  EXPECT_EQ(neu.warten(), 0);
}

// The settings form on the running program: its own port passes the check
// although it is taken and needs no restart; a new port restarts the
// program there, and the page leads to the new address.
TEST(Neustart, NeuerPortUeberDasFormular) {
  int port = freier_port();
  int neuer_port = freier_port();
  ASSERT_NE(port, neuer_port);
  Installation inst(server_ini(port));
  LaufendesProgramm alt({}, umgebung(), inst.programm());
  ASSERT_TRUE(alt.warten_auf_port(port)) << alt.ausgabe();
  Nachfolger neu(alt);
  auto b = anmelden(port);
  const std::string ini_vorher = datei_lesen(inst.ini_pfad());

  auto r = b.post("/einrichtung/server", {{"port", std::to_string(port)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r,
                      "<div class=\"card ok\">Server-Einstellungen gespeichert. Sie gelten ab dem nächsten "
                      "Start.</div>"))
      << r->body;
  EXPECT_EQ(datei_lesen(inst.ini_pfad()), mit_zeilenenden("; Einstellungen von Taverdo\n[server]\nport = " +
                                                           std::to_string(port) + "\nnetzwerk = nein\n\n"));

  r = b.post("/einrichtung/server", {{"port", std::to_string(neuer_port)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string adresse = "http://127.0.0.1:" + std::to_string(neuer_port) + "/";
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Einstellungen gespeichert</h1>")) << r->body;
  EXPECT_TRUE(
      im_body(r, "<p>Das Programm startet jetzt mit Port " + std::to_string(neuer_port) + " neu.</p>"));
  EXPECT_TRUE(im_body(r, "<p>Adresse: <b><a href=\"" + adresse + "\">" + adresse + "</a></b>"));
  EXPECT_EQ(datei_lesen(inst.ini_pfad()), mit_zeilenenden("; Einstellungen von Taverdo\n[server]\nport = " +
                                                           std::to_string(neuer_port) + "\nnetzwerk = nein\n\n"));

  EXPECT_EQ(alt.warten(), 0) << alt.ausgabe();
  ASSERT_TRUE(neu.finden()) << alt.ausgabe();
  ASSERT_TRUE(status(neuer_port, WARTEFRIST)) << alt.ausgabe();
  EXPECT_FALSE(port_belegt(port));
  beenden_und_pruefen(neu, neuer_port);
}

// The stop button ends the program 1.5 seconds after its answer, with
// status 0 and no successor.
TEST(Neustart, BeendenKnopfBeendetDasProgramm) {
  int port = freier_port();
  Installation inst(server_ini(port));
  LaufendesProgramm p({}, umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  Nachfolger nachfolger(p);
  auto b = anmelden(port);

  auto r = b.post("/einrichtung/programm", {{"aktion", "beenden"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<title>Neustart</title>"));
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Programm beendet</h1>")) << r->body;
  EXPECT_TRUE(
      im_body(r,
              "<p>Das Programm wurde beendet. Es läuft erst wieder nach einem Server-Neustart (wenn der "
              "Autostart eingerichtet ist) oder nach einem Doppelklick auf " +
                  inst.programm() + ".</p>"))
      << r->body;
  EXPECT_FALSE(im_body(r, "<script>"));

  EXPECT_EQ(p.warten(), 0) << p.ausgabe();
  // A successor would have been started before the end, and would now be
  // this test's child.
  EXPECT_FALSE(nachfolger.suchen());
  EXPECT_FALSE(status(port, 0.5));
}
