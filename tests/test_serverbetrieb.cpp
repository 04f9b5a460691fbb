// Server settings, shortcut file and the guards of restart and stop, over
// HTTP against the in-process server. Nothing runs as "the server" here
// (LAUFEND is empty), so no request of these tests restarts or ends the
// test process; the real restart is tested with the program file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/text.h"
#include "hilfe/testserver.h"
#include "plattform_texte.h"
#include "platform/plattform.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/port.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "test_serverbetrieb_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

const std::string BEREICH = "Der Port muss eine Zahl zwischen 1024 und 65535 sein (Standard: 5000).";
const std::string GESPEICHERT = "Server-Einstellungen gespeichert. Sie gelten ab dem nächsten Start.";
const std::string NUR_AM_SERVER =
    "Das Programm kann nur direkt am Server neu gestartet oder beendet werden (Browser am Server öffnen).";
const std::string KOPF = "; Einstellungen von Taverdo\n";

std::optional<std::string> ini_datei() {
  if (!fs::exists(CONFIG_PATH())) return std::nullopt;
  return datei_lesen(CONFIG_PATH());
}

std::string belegt(int port) {
  return "Port " + std::to_string(port) +
         " wird auf diesem Server bereits von einem anderen Programm verwendet.";
}

}  // namespace

// The form check through the setup action: every refusal shows its message
// and writes nothing; an accepted port is saved as its number.
TEST(ServerFormular, PortRegelnUeberDieEinrichtung) {
  TestServer s;
  // With administrator rights the autostart card adds no box of its own.
  AutostartUmgebung mit_rechten = autostart_echte_umgebung();
  mit_rechten.adminrechte = [] { return true; };
  autostart_umgebung_setzen(mit_rechten);
  auto b = s.angemeldet();
  Lauscher fremd;
  int frei = freier_port();
  struct Fall {
    std::string eingabe;
    std::optional<std::string> fehler;  // else saved as gespeichert
    std::string gespeichert;
  };
  const std::vector<Fall> faelle = {
      {"1023", BEREICH, ""},
      {"1024", std::nullopt, "1024"},
      {"65535", std::nullopt, "65535"},
      {"65536", BEREICH, ""},
      {" " + std::to_string(frei) + " ", std::nullopt, std::to_string(frei)},
      {"abc", BEREICH, ""},
      {"", BEREICH, ""},
      {"50 01", BEREICH, ""},
      {"99999999999999999999", BEREICH, ""},
      {std::to_string(fremd.port()), belegt(fremd.port()), ""},
      // Nothing runs in this process, so its own port counts as taken too.
      {std::to_string(s.port()), belegt(s.port()), ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE("Port „" + f.eingabe + "“");
    std::error_code ec;
    fs::remove(CONFIG_PATH(), ec);
    if (!f.fehler && port_belegt(std::stoi(f.gespeichert))) {
      ADD_FAILURE() << "Port " << f.gespeichert << " ist auf diesem Rechner belegt; der Fall prüft nichts";
      continue;
    }
    auto r = b.post("/einrichtung/server", {{"port", f.eingabe}, {"netzwerk", "1"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    if (f.fehler) {
      EXPECT_TRUE(im_body(r, "<div class=\"err\">" + *f.fehler + "</div>")) << r->body;
      EXPECT_FALSE(im_body(r, GESPEICHERT));
      EXPECT_EQ(ini_datei(), std::nullopt);
    } else {
      EXPECT_TRUE(im_body(r, "<div class=\"card ok\">" + GESPEICHERT + "</div>")) << r->body;
      EXPECT_FALSE(im_body(r, "class=\"err\""));
      EXPECT_EQ(ini_datei(), mit_zeilenenden(KOPF + "[server]\nport = " + f.gespeichert + "\n\n"));
    }
  }
}

// The check box counts when it is sent with any non-empty value.
TEST(ServerFormular, NetzwerkNurMitNichtLeeremWert) {
  TestServer s;
  auto b = s.angemeldet();
  int port = freier_port();
  struct Fall {
    std::optional<std::string> wert;
    bool netzwerk;
  };
  for (const Fall& f : {Fall{"1", true}, Fall{"ja", true}, Fall{"", false}, Fall{std::nullopt, false}}) {
    SCOPED_TRACE(f.wert ? "netzwerk=„" + *f.wert + "“" : "ohne netzwerk");
    httplib::Params form{{"port", std::to_string(port)}};
    if (f.wert) form.emplace("netzwerk", *f.wert);
    auto r = b.post("/einrichtung/server", form);
    ASSERT_TRUE(r);
    EXPECT_TRUE(im_body(r, GESPEICHERT)) << r->body;
    EXPECT_EQ(server_gespeichert(), std::make_pair(port, f.netzwerk));
  }
}

// Saving writes only what differs from the defaults: port 5000 and network
// access on remove their keys, an empty [server] goes, and an empty file is
// deleted rather than left behind.
TEST(ServerSpeichern, SchreibtNurAbweichungenVomStandard) {
  TestServer s;
  struct Fall {
    const char* name;
    std::string vorher;  // empty: no file
    int port;
    bool netzwerk;
    std::optional<std::string> nachher;  // nothing: no file
  };
  const std::vector<Fall> faelle = {
      {"Standard ohne Datei", "", 5000, true, std::nullopt},
      {"Standard löscht [server] und die Datei", "[server]\nport = 6000\nnetzwerk = nein\n", 5000, true,
       std::nullopt},
      {"Standard lässt [datenbank] stehen", "[server]\nport = 6000\n[datenbank]\npfad = x.db\n", 5000, true,
       KOPF + "[datenbank]\npfad = x.db\n\n"},
      {"anderer Port", "", 5001, true, KOPF + "[server]\nport = 5001\n\n"},
      {"ohne Netzwerk", "", 5000, false, KOPF + "[server]\nnetzwerk = nein\n\n"},
      {"beides", "[datenbank]\npfad = x.db\n", 6001, false,
       KOPF + "[datenbank]\npfad = x.db\n\n[server]\nport = 6001\nnetzwerk = nein\n\n"},
      {"Netzwerk wieder an entfernt nur den Schlüssel", "[server]\nnetzwerk = NEIN\nport = 6002\n", 6002,
       true, KOPF + "[server]\nport = 6002\n\n"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::error_code ec;
    fs::remove(CONFIG_PATH(), ec);
    if (!f.vorher.empty()) datei_schreiben(CONFIG_PATH(), f.vorher);
    // Nothing runs in this process: no restart is ever needed.
    EXPECT_FALSE(server_speichern(f.port, f.netzwerk));
    EXPECT_EQ(ini_datei(), f.nachher ? std::optional(mit_zeilenenden(*f.nachher)) : std::nullopt);
  }
}

// The saved settings as the setup page reads them: no range check, any
// unreadable port is 5000, only the four words switch the network off.
TEST(ServerGespeichert, LiestOhneBereichspruefung) {
  TestServer s;
  struct Fall {
    std::string ini;
    int port;
    bool netzwerk;
  };
  const std::vector<Fall> faelle = {
      {"", 5000, true},
      {"[server]\nport = 80\n", 80, true},
      {"[server]\nport = 70000\n", 70000, true},
      {"[server]\nport =  6001 \n", 6001, true},
      {"[server]\nport = abc\n", 5000, true},
      {"[server]\nport =\n", 5000, true},
      {"[server]\nnetzwerk = nein\n", 5000, false},
      {"[server]\nnetzwerk = FALSE\n", 5000, false},
      {"[server]\nnetzwerk = 0\n", 5000, false},
      {"[server]\nnetzwerk = aus\n", 5000, true},
      {"[Server]\nnetzwerk = nein\nport = 6001\n", 5000, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.ini);
    std::error_code ec;
    fs::remove(CONFIG_PATH(), ec);
    if (!f.ini.empty()) datei_schreiben(CONFIG_PATH(), f.ini);
    EXPECT_EQ(server_gespeichert(), std::make_pair(f.port, f.netzwerk));
  }
}

// A settings file that cannot be written: the reason on the setup page.
TEST(ServerFormular, NichtSchreibbareEinstellungsdatei) {
  TestServer s;
  auto b = s.angemeldet();
  // A folder in the place of the file can neither be replaced nor deleted.
  fs::create_directories(fs::path(CONFIG_PATH()) / "drin");
  for (int port : {freier_port(), 5000}) {
    SCOPED_TRACE(port);
    if (port == 5000 && port_belegt(5000)) continue;
    auto r = b.post("/einrichtung/server", {{"port", std::to_string(port)}, {"netzwerk", "1"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, "<div class=\"err\">Die Einstellung konnte nicht gespeichert werden ("))
        << r->body;
    EXPECT_TRUE(im_body(r, CONFIG_PATH() + ").</div>")) << r->body;
    EXPECT_FALSE(im_body(r, GESPEICHERT));
  }
  EXPECT_TRUE(fs::is_directory(CONFIG_PATH()));
}

// Administrators only, from any computer; everybody else gets the 403 page
// and nothing is saved.
TEST(ServerFormular, NurFuerAdministratoren) {
  TestServer s;
  auto admin = s.angemeldet();
  auto benutzer = s.angemeldet("mitarbeiter", "geheim123", false);
  int port = freier_port();
  httplib::Params form{{"port", std::to_string(port)}};

  auto r = benutzer.post("/einrichtung/server", form);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(im_body(r, "Zugriff verweigert"));
  EXPECT_EQ(ini_datei(), std::nullopt);

  r = fremd_post(admin, "/einrichtung/server", form);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, GESPEICHERT)) << r->body;
  EXPECT_EQ(server_gespeichert(), std::make_pair(port, false));
}

// Restart and stop: administrators only, and only at the server itself.
// Everything here is refused before anything happens; a wrong answer
// would end the test process.
TEST(ProgrammKnoepfe, NurAdministratorenAmServer) {
  TestServer s;
  auto admin = s.angemeldet();
  auto benutzer = s.angemeldet("mitarbeiter", "geheim123", false);
  for (const char* aktion : {"neustart", "beenden"}) {
    SCOPED_TRACE(aktion);
    httplib::Params form{{"aktion", aktion}};

    auto r = benutzer.post("/einrichtung/programm", form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(im_body(r, "<h1>Zugriff verweigert</h1>")) << r->body;

    r = fremd_post(benutzer, "/einrichtung/programm", form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(im_body(r, "<h1>Zugriff verweigert</h1>")) << r->body;

    // An administrator at another computer: the setup page with the reason.
    r = fremd_post(admin, "/einrichtung/programm", form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(im_body(r, "<div class=\"err\">" + NUR_AM_SERVER + "</div>")) << r->body;
    EXPECT_TRUE(im_body(r, "<title>Einrichtung</title>")) << r->body;
  }
}

// Any other aktion is a malformed request: the web server's plain 400, no
// page of the program's own.
TEST(ProgrammKnoepfe, UnbekannteAktionIst400) {
  TestServer s;
  auto admin = s.angemeldet();
  for (const char* aktion : {"", "Neustart", "stop", "beenden "}) {
    SCOPED_TRACE(std::string("aktion=„") + aktion + "“");
    auto r = admin.post("/einrichtung/programm", {{"aktion", aktion}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "");
    EXPECT_EQ(r->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis");
  }
  auto r = admin.post("/einrichtung/programm", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "");
}

// The shortcut file: four CR LF lines with the network address of the
// request, as a download, for every signed-in user.
TEST(Verknuepfung, DateiMitDerNetzwerkadresse) {
  TestServer s;
  datei_schreiben(CONFIG_PATH(), "[server]\nport = 6123\n");
  const std::string ich = plattform::rechnername();
  struct Fall {
    std::string host;
    std::string adresse;
  };
  const std::vector<Fall> faelle = {
      {"localhost:5000", "http://" + ich + ":5000/"},
      {"LocalHost:5000", "http://" + ich + ":5000/"},
      {"127.0.0.1:5123", "http://" + ich + ":5123/"},
      {"[::1]:5000", "http://" + ich + ":5000/"},
      {"servername:5000", "http://servername:5000/"},
      {"192.168.1.5:5001", "http://192.168.1.5:5001/"},
      {"[fe80::1]:5000", "http://[fe80::1]:5000/"},
      // Without a port the saved one stands in (nothing runs in this process).
      {"servername", "http://servername:6123/"},
      {"localhost", "http://" + ich + ":6123/"},
      {"[::1]", "http://" + ich + ":6123/"},
      {"[fe80::1]", "http://[fe80::1]:6123/"},
      {"servername:abc", "http://servername:abc:6123/"},
  };
  for (bool admin : {true, false}) {
    auto b = admin ? s.angemeldet() : s.angemeldet("mitarbeiter", "geheim123", false);
    for (const auto& f : faelle) {
      SCOPED_TRACE((admin ? "Admin, Host " : "Benutzer, Host ") + f.host);
      auto r = b.get("/verknuepfung.url", {{"Host", f.host}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, "[InternetShortcut]\r\nURL=" + f.adresse + "\r\nIconFile=" + f.adresse +
                             "favicon.ico\r\nIconIndex=0\r\n");
      EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
      EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Taverdo.url\"");
    }
  }
}

// Not signed in: the sign-in page first, like every other page.
TEST(Verknuepfung, NurAngemeldet) {
  TestServer s;
  s.benutzer_anlegen("admin", "geheim123", true);
  auto r = s.browser().get("/verknuepfung.url");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_TRUE(beginnt_mit(r->get_header_value("Location"), "/login?weiter=/verknuepfung.url"))
      << r->get_header_value("Location");
}
