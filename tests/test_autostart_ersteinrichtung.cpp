// First-run setup with the autostart box over real HTTP: the box in the
// delivered program, the switch to background operation after a successful
// set-up, and a failed set-up that never stops the first-run setup.
#include <gtest/gtest.h>

#include <vector>

#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "test_autostart_hilfe.h"
#include "test_serverbetrieb_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::autostart;

namespace {

const char* PW = "geheim-1234";
const std::string FERTIG = "Einrichtung abgeschlossen.";

httplib::Params formular(int port, bool autostart) {
  httplib::Params p{{"name", "chefin"},
                    {"passwort", PW},
                    {"passwort2", PW},
                    {"port", std::to_string(port)},
                    {"netzwerk", "1"}};
  if (autostart) p.emplace("autostart", "1");
  return p;
}

int benutzer(const TestServer& s) {
  return static_cast<int>(s.db().eine("SELECT COUNT(*) AS n FROM benutzer")->zahl("n"));
}

}  // namespace

TEST(AutostartErsteinrichtung, KaestchenImAusgeliefertenProgramm) {
  TestServer s(false);
  FalscheAufgabenplanung fake;
  auto r = s.browser().get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_TRUE(
      im_body(r,
              "<div class=\"field wide\">\n<label><input type=\"checkbox\" name=\"autostart\" value=\"1\" "
              "checked> Autostart mit dem Server einrichten (empfohlen)</label>\n<div class=\"hilfe\">Das "
              "Programm startet dann nach jedem Server-Neustart von selbst im Hintergrund "
              "(Windows-Aufgabenplanung, Aufgabe „Taverdo“) – ohne dass jemand angemeldet sein muss. Braucht "
              "Administratorrechte.</div>\n</div>"))
      << r->body;
  // It belongs to the form, before its button.
  EXPECT_LT(r->body.find("name=\"autostart\""), r->body.find("Einrichten und anmelden"));
}

// Set up: the restart page in background mode for the new port, the
// auxiliary process started and this process's end planned.
TEST(AutostartErsteinrichtung, MitAutostartInDenHintergrund) {
  TestServer s(false);
  FalscheAufgabenplanung fake;
  int port = freier_port();
  auto r = s.browser().post("/einrichtung/erst", formular(port, true));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Einrichtung abgeschlossen</h1>")) << r->body;
  EXPECT_TRUE(im_body(r,
                      "<p>Autostart eingerichtet. Das Programm wechselt jetzt in den Hintergrundbetrieb (das "
                      "Konsolenfenster schließt sich) und startet künftig mit dem Server.</p>"));
  // Signed in already: the restart page carries the session.
  EXPECT_EQ(r->get_header_value("Set-Cookie").rfind("verzeichnis_sitzung=", 0), 0u);
  EXPECT_TRUE(im_body(r, "<p>Das Programm startet jetzt mit Port " + std::to_string(port) + " neu.</p>"));
  const std::string adresse = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_TRUE(im_body(r, "data-neu=\"" + adresse + "\""));
  EXPECT_EQ(fake.aufrufe("/Create").size(), 1u);
  ASSERT_TRUE(fake.aufgabe());
  EXPECT_TRUE(status_aus_xml(*fake.aufgabe(), {}, programm_datei()).passt);
  auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].befehl.at(1), "--aufgabe-starten");
  EXPECT_EQ(fake.beendet(), 1);
  EXPECT_EQ(benutzer(s), 1);
  // The task's instance takes the new port from the settings.
  EXPECT_EQ(server_gespeichert().first, port);
}

// The set-up fails: administrator and database are there all the same, the
// administrator is signed in, and the setup page carries the failure.
TEST(AutostartErsteinrichtung, FehlschlagHaeltDieEinrichtungNichtAuf) {
  const std::string fehler =
      "Der Autostart konnte nicht eingerichtet werden: " + std::string(AUTOSTART_ADMIN_HINWEIS) +
      " (später unter Einrichtung → Autostart)";
  TestServer s(false);
  FalscheAufgabenplanung fake;
  fake.verweigern(true);
  auto r = s.browser().post("/einrichtung/erst", formular(freier_port(), true));
  ASSERT_TRUE(r);
  // Signed in, on the setup page with the failure above its cards.
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<h1>Einrichtung</h1>")) << r->body;
  EXPECT_EQ(r->get_header_value("Set-Cookie").rfind("verzeichnis_sitzung=", 0), 0u);
  EXPECT_TRUE(im_body(r, "<div class=\"err\">" + fehler + "</div>")) << r->body;
  EXPECT_TRUE(im_body(r, "<div class=\"card ok\">" + FERTIG + "</div>"));
  EXPECT_EQ(benutzer(s), 1);
  EXPECT_TRUE(fake.starts().empty());
  EXPECT_EQ(fake.beendet(), 0);
}

// Without the Task Scheduler a submitted box (the form shows none) tries
// nothing: the setup ends signed in on the start page, as without it.
TEST(AutostartErsteinrichtung, OhneAufgabenplanungKeinVersuch) {
  TestServer s(false);
  FalscheAufgabenplanung fake;
  AutostartUmgebung u = autostart_umgebung();
  u.aufgabenplanung = [] { return false; };
  autostart_umgebung_setzen(u);
  auto r = s.browser().post("/einrichtung/erst", formular(freier_port(), true));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_EQ(benutzer(s), 1);
  EXPECT_TRUE(fake.aufrufe().empty());
  EXPECT_TRUE(fake.starts().empty());
}

TEST(AutostartErsteinrichtung, OhneHakenKeinAutostart) {
  TestServer s(false);
  FalscheAufgabenplanung fake;
  auto r = s.browser().post("/einrichtung/erst", formular(freier_port(), false));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_FALSE(im_body(r, "class=\"err\""));
  EXPECT_TRUE(fake.aufrufe().empty());
}

// A development build ignores the box.
TEST(AutostartErsteinrichtung, EntwicklungsbuildIgnoriertDenHaken) {
  TestServer s(false);
  datei_schreiben(s.ordner() / "taverdo.entwicklung", "");
  FalscheAufgabenplanung fake;
  auto r = s.browser().post("/einrichtung/erst", formular(freier_port(), true));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_FALSE(im_body(r, "class=\"err\""));
  EXPECT_TRUE(fake.aufrufe().empty());
  EXPECT_TRUE(fake.starts().empty());
}
