// First-run setup over real HTTP: the form at the server, the refusal from
// another computer, the checks and what a successful setup leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "common/text.h"
#include "hilfe/testserver.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "test_einrichtung_hilfe.h"
#include "plattform_texte.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;
namespace fs = std::filesystem;

namespace {

// Compared together with the tags of the error box in EingabefehlerAendernNichts, as are ZU_KURZ,
// UNGLEICH and PORT_MELDUNG. A changed word or full stop on either side fails the test.
const char* NAME_MELDUNG = "Benutzername: 2–50 Zeichen (Buchstaben, Ziffern, Punkt, @, Bindestrich).";
const char* ZU_KURZ = "Das Passwort muss mindestens 8 Zeichen lang sein.";
const char* UNGLEICH = "Die beiden Passwörter stimmen nicht überein.";
const char* PORT_MELDUNG = "Der Port muss eine Zahl zwischen 1024 und 65535 sein (Standard: 5000).";
// Answer to a form sent from another computer (403); GEH_ZUM_SERVER is what such a visitor reads
// on the page itself.
const char* NUR_AM_SERVER =
    "Die Ersteinrichtung ist aus Sicherheitsgründen nur direkt am Server möglich (Browser am Server öffnen).";
const std::string GEH_ZUM_SERVER =
    "Das Verzeichnis ist noch nicht eingerichtet. Die Ersteinrichtung erfolgt aus Sicherheitsgründen direkt "
    "am "
    "Server: dort " +
    PROGRAMMDATEI_TEXT + " starten, der Browser öffnet sich mit dieser Seite.";
// 11 characters, so it passes the minimum of 8. Tests also check that pages do not contain it, so
// it must not be a word that a page shows anyway.
const char* PW = "geheim-1234";

// Valid unless a test replaces something. The default port is evaluated anew at each call, so two
// forms need not share one. An empty pfad leaves the field out instead of sending it empty. The
// netzwerk box is always ticked here; a test that needs it off has to build its own Params.
httplib::Params formular(const std::string& name, const std::string& pw = PW, const std::string& pw2 = PW,
                         const std::string& port = std::to_string(freier_port()),
                         const std::string& pfad = {}) {
  httplib::Params p{{"name", name}, {"passwort", pw}, {"passwort2", pw2}, {"port", port}, {"netzwerk", "1"}};
  if (!pfad.empty()) p.emplace("pfad", pfad);
  return p;
}

int benutzer_zahl(const std::string& db) {
  auto con = db::Verbindung::oeffnen(db, false);
  // COUNT(*) yields a row even for an empty table, so the row can be used unchecked. The file must
  // already have the table benutzer.
  return static_cast<int>(con.eine("SELECT COUNT(*) AS n FROM benutzer")->zahl("n"));
}

std::vector<std::string> tabellen(const std::string& db) {
  auto con = db::Verbindung::oeffnen_lesend(db);
  std::vector<std::string> t;
  // Sorted, so that the result can be compared with a fixed list. SQLite's own sqlite_sequence is
  // listed too, once a table uses AUTOINCREMENT.
  for (const auto& z : con.abfragen("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    t.push_back(z.text("name"));
  return t;
}

void fremde_datenbank(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen(pfad, false);
  // Without AUTOINCREMENT SQLite adds no table of its own, so tabellen() gives exactly {"kunden"}
  // as long as nobody else writes to the file.
  con.skript("CREATE TABLE kunden (id INTEGER PRIMARY KEY, name TEXT)");
}

// The check box with this name is ticked.
bool angehakt(const std::string& html, const std::string& name) {
  // Looks at the first element with this name. A missing box gives false like an unticked one, so
  // a false result alone does not prove that the page offers the box.
  auto p = html.find("name=\"" + name + "\"");
  if (p == std::string::npos) return false;
  // Goes back to the start of the tag, so that "checked" counts before and after the name. The
  // blank in " checked" keeps it to an attribute of its own.
  auto anfang = html.rfind('<', p);
  return html.substr(anfang, html.find('>', p) - anfang).find(" checked") != std::string::npos;
}

// "Einrichten und anmelden" done: the new administrator is signed in and
// sent to the start page.
bool eingerichtet(const httplib::Result& r) {
  // The cookie needs a value: "verzeichnis_sitzung=abc; Path=/" passes, "verzeichnis_sitzung=;
  // Path=/" does not, since an empty value signs nobody in. No answer at all gives false, so
  // callers may pass a result unchecked.
  return r && r->status == 302 && r->get_header_value("Location") == "/" &&
         r->get_header_value("Set-Cookie").rfind("verzeichnis_sitzung=", 0) == 0 &&
         r->get_header_value("Set-Cookie").rfind("verzeichnis_sitzung=;", 0) != 0;
}

}  // namespace

TEST(Ersteinrichtung, FormularAmServer) {
  TestServer s(false);
  // Must exist before the page is requested; it prepares the autostart check at the end of the
  // test.
  datei_schreiben(s.ordner() / "taverdo.entwicklung", "");
  auto b = s.browser();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r, "<title>Einrichtung</title>"));
  EXPECT_TRUE(enthaelt_text(r, "<h1>Ersteinrichtung</h1>"));
  EXPECT_TRUE(
      enthaelt_text(r, "In einem Schritt werden die Datenbank und der <b>Admin-Zugang</b> angelegt."));
  EXPECT_TRUE(enthaelt_text(r, "action=\"/einrichtung/erst\""));
  EXPECT_TRUE(enthaelt_text(r, "<div>" + STANDARD_DB() + "</div>"));
  EXPECT_TRUE(enthaelt_text(r, "gemeinsam im Programmordner (" + BASE_DIR() + ")."));
  EXPECT_EQ(feldwert(r->body, "pfad"), STANDARD_DB());
  // Matches the closed section only, because an open one is written "<details open>" and does not
  // contain this text.
  EXPECT_TRUE(enthaelt_text(r, "<details>")) << "zu, solange der Pfad der Standard ist";
  EXPECT_EQ(feldwert(r->body, "name"), "admin");
  EXPECT_EQ(feldwert(r->body, "port"), "5000");
  EXPECT_TRUE(enthaelt_text(r, "name=\"netzwerk\" value=\"1\" checked"));
  EXPECT_TRUE(enthaelt_text(r, "autocomplete=\"new-password\""));
  EXPECT_TRUE(enthaelt_text(r, "Einrichten und anmelden"));
  // The hint is for other computers; this browser counts as sitting at the server.
  EXPECT_FALSE(enthaelt_text(r, GEH_ZUM_SERVER));
  // A development build offers no autostart.
  EXPECT_FALSE(enthaelt_text(r, "name=\"autostart\""));
}

TEST(Ersteinrichtung, PfadAusDerAdresseOeffnetErweitert) {
  TestServer s(false);
  auto b = s.browser();
  // Differs from the standard path, which is what makes the section open. The file itself is never
  // created; the form only takes over the text.
  std::string anders = s.ordner() / "woanders.db";
  auto r = b.get("/einrichtung?pfad=" + anders + "&art=neu");
  ASSERT_TRUE(r);
  EXPECT_EQ(feldwert(r->body, "pfad"), anders);
  EXPECT_TRUE(enthaelt_text(r, "<details open>"));
}

TEST(Ersteinrichtung, GespeicherteServerwerteImFormular) {
  TestServer s(false);
  // Both values differ from the defaults (5000 and ticked), so the form can only have them from
  // this file.
  datei_schreiben(CONFIG_PATH(), "[server]\nport = 6123\nnetzwerk = nein\n");
  auto b = s.browser();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(feldwert(r->body, "port"), "6123");
  // The ">" directly after the value shows that no "checked" follows.
  EXPECT_TRUE(enthaelt_text(r, "name=\"netzwerk\" value=\"1\">"));
}

TEST(Ersteinrichtung, VomAnderenRechnerNurDerHinweis) {
  TestServer s(false);
  AndererRechner fremd(s.port());

  auto r = fremd.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r, "<h1>Ersteinrichtung</h1>"));
  EXPECT_TRUE(enthaelt_text(r, GEH_ZUM_SERVER));
  EXPECT_FALSE(enthaelt_text(r, "<form method=\"post\" action=\"/einrichtung/erst\""));
  EXPECT_FALSE(enthaelt_text(r, "Willkommen!"));

  // A form without mistakes, so the sender's address is the only reason left for the refusal.
  auto p = fremd.post("/einrichtung/erst", formular("admin"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 403);
  EXPECT_TRUE(enthaelt_text(p, NUR_AM_SERVER));
  EXPECT_FALSE(enthaelt_text(p, PW));
  // Neither file exists, so the refusal comes before anything is written. This also keeps setup
  // open for the last step, where the browser at the server succeeds.
  EXPECT_FALSE(fs::exists(STANDARD_DB()));
  EXPECT_FALSE(fs::exists(CONFIG_PATH()));

  // The same form at the server itself works.
  auto b = s.browser();
  EXPECT_TRUE(eingerichtet(b.post("/einrichtung/erst", formular("admin"))));
}

TEST(Ersteinrichtung, EingabefehlerAendernNichts) {
  // An empty port stands for a free one, chosen in the loop. nicht is a message that must not
  // appear, or nullptr when there is none to rule out.
  struct Fall {
    const char* wie;
    std::string name, pw, pw2, port;
    const char* meldung;
    const char* nicht;
  };
  // Two rows contain two mistakes and fix which one is reported: with 7 characters and port 80
  // only the length is named, and with 7 characters and a different repetition also only the
  // length.
  const Fall faelle[] = {
      {"ein Zeichen", "a", PW, PW, "", NAME_MELDUNG, nullptr},
      {"nur Leerzeichen", "   ", PW, PW, "", NAME_MELDUNG, nullptr},
      {"Schrägstrich", "a/b", PW, PW, "", NAME_MELDUNG, nullptr},
      {"7 Zeichen und Port 80", "admin", "1234567", "1234567", "80", ZU_KURZ, PORT_MELDUNG},
      {"7 Zeichen, Wiederholung anders", "admin", "1234567", "7654321", "", ZU_KURZ, UNGLEICH},
      {"Wiederholung anders", "admin", PW, "geheim-1235", "", UNGLEICH, nullptr},
      {"Port 1023", "admin", PW, PW, "1023", PORT_MELDUNG, nullptr},
      {"Port 65536", "admin", PW, PW, "65536", PORT_MELDUNG, nullptr},
      {"Port keine Zahl", "admin", PW, PW, "fünf", PORT_MELDUNG, nullptr},
  };
  // One server serves all rows. That works only because a refused form creates nothing; a single
  // success would end setup, and the following rows would be redirected instead of getting the
  // form.
  TestServer s(false);
  auto b = s.browser();
  std::string pfad = s.ordner() / "eigen.db";
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wie);
    auto form = formular(f.name, f.pw, f.pw2, f.port.empty() ? std::to_string(freier_port()) : f.port, pfad);
    auto r = b.post("/einrichtung/erst", form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The closing tag directly after the message shows that the box holds this one message and no
    // second.
    EXPECT_TRUE(enthaelt_text(r, std::string("<div class=\"err\">") + f.meldung + "</div>"));
    if (f.nicht) {
      EXPECT_FALSE(enthaelt_text(r, f.nicht));
    }
    // Path and name stay (an empty name shows the default), the passwords do not.
    EXPECT_EQ(feldwert(r->body, "name"), trim(f.name).empty() ? "admin" : trim(f.name));
    EXPECT_EQ(feldwert(r->body, "pfad"), pfad);
    // Present but empty; a page without the field would not compare equal to "".
    EXPECT_EQ(feldwert(r->body, "passwort"), "");
    EXPECT_FALSE(enthaelt_text(r, "value=\"" + f.pw + "\""));
    // The submitted path, the standard path and the settings file are checked separately, since a
    // form could leave traces in one of them alone.
    EXPECT_FALSE(fs::exists(pfad));
    EXPECT_FALSE(fs::exists(STANDARD_DB()));
    EXPECT_FALSE(fs::exists(CONFIG_PATH()));
  }
}

TEST(Ersteinrichtung, UnbrauchbarerPfadWirdAbgelehnt) {
  TestServer s(false);
  std::string fremd = s.ordner() / "fremd.db";
  fremde_datenbank(fremd);
  std::string kaputt = s.ordner() / "kaputt.db";
  // The ending is right and the folder exists, so the content is the only reason to refuse this
  // file.
  datei_schreiben(kaputt, "das ist keine Datenbank, sondern einfach nur Text, lang genug für den Kopf");
  struct Fall {
    std::string pfad;
    std::string meldung;
  };
  // The last message ends at the opening bracket, because the detail that follows is not part of
  // the comparison. The others are compared in full.
  const Fall faelle[] = {
      {fremd, "„" + fremd + "“ ist eine Datenbank eines anderen Programms und wird nicht verändert."},
      {s.ordner() / "notiz.txt", "Die Datei muss auf .db enden."},
      {s.ordner() / "fehlt/neu.db",
       "Der Ordner „" + (s.ordner() / "fehlt") +
           "“ existiert nicht oder ist nicht erreichbar (Netzlaufwerk verbunden?)."},
      {kaputt, "„" + kaputt + "“ ist keine gültige Datenbank-Datei ("},
  };
  auto b = s.browser();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    auto r = b.post("/einrichtung/erst", formular("admin", PW, PW, std::to_string(freier_port()), f.pfad));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt_text(r, f.meldung));
    EXPECT_EQ(feldwert(r->body, "pfad"), f.pfad);
    EXPECT_FALSE(fs::exists(CONFIG_PATH())) << "nichts in verzeichnis.ini";
  }
  // The refused file still has its single table, so setup did not add its schema before it noticed
  // whose file it was.
  EXPECT_EQ(tabellen(fremd), std::vector<std::string>{"kunden"});
  EXPECT_FALSE(fs::exists(STANDARD_DB()));
  EXPECT_EQ(DB_PATH(), STANDARD_DB());
}

TEST(Ersteinrichtung, FremdeDatenbankAmAktivenPfad) {
  TestServer s(false);
  // Placed where setup would create its own database. Unlike in the test before, the user has not
  // chosen the unusable file; it is already the active one.
  fremde_datenbank(STANDARD_DB());
  auto b = s.browser();
  auto g = b.get("/einrichtung");
  ASSERT_TRUE(g);
  EXPECT_TRUE(enthaelt_text(g, "<h1>Ersteinrichtung</h1>"));
  EXPECT_EQ(feldwert(g->body, "pfad"), STANDARD_DB()) << "ein unbrauchbarer Pfad bietet das Pfadfeld an";

  // Sent without a path, so setup falls back to the active one and meets the other program's file.
  auto r = b.post("/einrichtung/erst", formular("admin"));
  EXPECT_TRUE(enthaelt_text(r, "„" + STANDARD_DB() + "“ ist eine Datenbank eines anderen Programms"));
  EXPECT_EQ(tabellen(STANDARD_DB()), std::vector<std::string>{"kunden"});

  // Another place works, and becomes the remembered database.
  std::string neu = s.ordner() / "neu.db";
  EXPECT_TRUE(eingerichtet(
      b.post("/einrichtung/erst", formular("admin", PW, PW, std::to_string(freier_port()), neu))));
  EXPECT_EQ(DB_PATH(), neu);
  // A path other than the standard has to be written down, or the next start would look at the
  // standard place again.
  EXPECT_EQ(ini_lesen().wert("datenbank", "pfad"), neu);
}

TEST(Ersteinrichtung, NeueStandardDatenbankMeldetDenAdminAn) {
  TestServer s(false);
  auto b = s.browser();
  // The blanks around the name must be gone in the stored row: "  Chefin  " becomes "Chefin".
  auto r = b.post("/einrichtung/erst", formular("  Chefin  "));
  ASSERT_TRUE(eingerichtet(r)) << (r ? std::to_string(r->status) + r->body : "keine Antwort");
  EXPECT_FALSE(enthaelt_text(r, PW));

  ASSERT_TRUE(fs::exists(STANDARD_DB()));
  {
    auto con = db::Verbindung::oeffnen(STANDARD_DB(), false);
    auto z = con.abfragen("SELECT name, admin, pw_hash FROM benutzer");
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].text("name"), "Chefin");
    EXPECT_EQ(z[0].zahl("admin"), 1);
    // Only the beginning is compared, as the rest differs with each setup. Another scheme or
    // another count needs a change here too.
    EXPECT_EQ(z[0].text("pw_hash").rfind("pbkdf2_sha256$310000$", 0), 0u);
  }
  EXPECT_FALSE(ini_lesen().wert("datenbank", "pfad")) << "der Standardpfad braucht keinen Eintrag";
  EXPECT_EQ(DB_QUELLE(), test::QUELLE_STANDARD_TEXT);

  // The same browser is signed in as the new administrator: the start page
  // and the setup page answer without a sign-in.
  auto start = b.get("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_TRUE(enthaelt_text(start, ">Chefin</a>"));
  // The same address that showed the setup form now shows the user administration, because a user
  // exists and this browser is signed in.
  auto einrichtung = b.get("/einrichtung");
  ASSERT_TRUE(einrichtung);
  EXPECT_EQ(einrichtung->status, 200);
  EXPECT_TRUE(enthaelt_text(einrichtung, "<h2>Benutzer</h2>"));
  // Another browser is not.
  auto fremd = s.browser().get("/");
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->status, 302);

  // Lower case on purpose: the stored name is "Chefin", and sign-in must not depend on the case.
  // The fresh browser has no cookie from the setup.
  auto login = s.browser().post("/login", {{"name", "chefin"}, {"passwort", PW}, {"weiter", "/"}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302);
  EXPECT_EQ(login->get_header_value("Location"), "/");
}

// After an error the form shows what was submitted: the port as typed and
// both boxes as left, so that the next click does not open the server to
// the network the user had switched off.
TEST(Ersteinrichtung, FormularBehaeltPortUndHakenNachEinemFehler) {
  TestServer s(false);
  auto b = s.browser();
  struct Fall {
    const char* wie;
    httplib::Params form;
    std::string port;
    bool netzwerk;
  };
  // Written out instead of using formular(), which always ticks the box. A browser sends nothing
  // for an unticked box, so the missing netzwerk means "off". The first two rows fail on the
  // repetition, the third on the port, so each gets the form back.
  const Fall faelle[] = {
      {"ohne Haken, anderer Port",
       {{"name", "admin"}, {"passwort", PW}, {"passwort2", "anders-1234"}, {"port", "6123"}},
       "6123",
       false},
      {"mit Haken",
       {{"name", "admin"},
        {"passwort", PW},
        {"passwort2", "anders-1234"},
        {"port", "6124"},
        {"netzwerk", "1"}},
       "6124",
       true},
      {"ungültiger Port bleibt stehen",
       {{"name", "admin"}, {"passwort", PW}, {"passwort2", PW}, {"port", "80"}},
       "80",
       false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wie);
    auto r = b.post("/einrichtung/erst", f.form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt_text(r, "class=\"err\""));
    EXPECT_EQ(feldwert(r->body, "port"), f.port);
    EXPECT_EQ(angehakt(r->body, "netzwerk"), f.netzwerk);
  }
  // The first view still offers the defaults.
  auto g = b.get("/einrichtung");
  EXPECT_EQ(feldwert(g->body, "port"), "5000");
  EXPECT_TRUE(angehakt(g->body, "netzwerk"));
}

TEST(Ersteinrichtung, ServerwerteWerdenGespeichert) {
  TestServer s(false);
  auto b = s.browser();
  int port = freier_port();
  // No netzwerk, so the box is off, and blanks around the port, which must not reach the settings
  // file.
  httplib::Params form{
      {"name", "admin"}, {"passwort", PW}, {"passwort2", PW}, {"port", " " + std::to_string(port) + " "}};
  ASSERT_TRUE(eingerichtet(b.post("/einrichtung/erst", form)));
  Ini ini = ini_lesen();
  EXPECT_EQ(ini.wert("server", "port"), std::to_string(port));
  EXPECT_EQ(ini.wert("server", "netzwerk"), "nein") << "ohne Haken nur an diesem Rechner";
}

TEST(Ersteinrichtung, PfadInAnfuehrungszeichenMitLeerzeichen) {
  TestServer s(false);
  fs::create_directory(s.ordner().pfad() / "mit leer");
  std::string ziel = s.ordner() / "mit leer/verzeichnis neu.db";
  auto b = s.browser();
  // Outer blanks and the quotation marks are removed, while the blanks inside the path stay.
  auto r = b.post("/einrichtung/erst",
                  formular("admin", PW, PW, std::to_string(freier_port()), "  \"" + ziel + "\"  "));
  ASSERT_TRUE(eingerichtet(r));
  EXPECT_EQ(DB_PATH(), ziel);
  EXPECT_EQ(benutzer_zahl(ziel), 1);
  EXPECT_EQ(ini_lesen().wert("datenbank", "pfad"), ziel);
  EXPECT_FALSE(fs::exists(STANDARD_DB()));
}

TEST(Ersteinrichtung, RelativerPfadGiltImProgrammordner) {
  TestServer s(false);
  // The folder has to exist first, since setup refuses a path in a missing folder and does not
  // create one.
  fs::create_directory(s.ordner().pfad() / "daten");
  auto b = s.browser();
  ASSERT_TRUE(eingerichtet(b.post(
      "/einrichtung/erst", formular("admin", PW, PW, std::to_string(freier_port()), "daten/register.db"))));
  // "daten/register.db" is resolved against the test folder, and the active path is the full one.
  EXPECT_EQ(DB_PATH(), s.ordner() / "daten/register.db");
  EXPECT_EQ(benutzer_zahl(DB_PATH()), 1);
}

TEST(Ersteinrichtung, VorhandeneDatenbankOhneBenutzer) {
  // With true the database is there with its schema but without a user, so setup is still open.
  TestServer s(true);
  {
    auto con = s.db();
    con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Bäckerei Huber', '2024-01-01T00:00:00')");
    con.commit();
  }
  auto b = s.browser();
  auto g = b.get("/einrichtung");
  ASSERT_TRUE(g);
  EXPECT_TRUE(enthaelt_text(g, "<h1>Ersteinrichtung</h1>"));
  EXPECT_TRUE(enthaelt_text(g, "<div>" + s.db_pfad() + "</div>"));
  EXPECT_FALSE(feldwert(g->body, "pfad")) << "kein Pfadfeld für eine brauchbare Datenbank";
  EXPECT_FALSE(enthaelt_text(g, "Erweitert: anderer Speicherort"));

  // The form shows no path field in this state, but a request can contain one all the same. It
  // must be ignored: no file appears there, and the existing database stays active.
  std::string anders = s.ordner() / "anders.db";
  ASSERT_TRUE(eingerichtet(
      b.post("/einrichtung/erst", formular("admin", PW, PW, std::to_string(freier_port()), anders))));
  EXPECT_FALSE(fs::exists(anders));
  EXPECT_EQ(DB_PATH(), s.db_pfad());
  EXPECT_FALSE(ini_lesen().wert("datenbank", "pfad"));
  auto con = s.db();
  EXPECT_EQ(benutzer_zahl(s.db_pfad()), 1);
  // The company entered before setup is still there, so the administrator was added to the
  // existing data.
  EXPECT_EQ(con.eine("SELECT name FROM mandant")->text("name"), "Bäckerei Huber");
}

TEST(Ersteinrichtung, ZweiteEinreichungNachErfolg) {
  TestServer s(false);
  auto b = s.browser();
  ASSERT_TRUE(eingerichtet(b.post("/einrichtung/erst", formular("admin"))));
  // Somebody else at the server, not signed in.
  auto anderer = s.browser();
  // Redirected without creating a user. The setup page then passes the visitor on to sign-in, as
  // the next request shows.
  auto zweite = anderer.post("/einrichtung/erst", formular("eindringling"));
  ASSERT_TRUE(zweite);
  EXPECT_EQ(zweite->status, 302);
  EXPECT_EQ(zweite->get_header_value("Location"), "/einrichtung");
  auto weiter = anderer.get("/einrichtung");
  ASSERT_TRUE(weiter);
  EXPECT_EQ(weiter->status, 302);
  EXPECT_EQ(weiter->get_header_value("Location"), "/login?weiter=/einrichtung");
  EXPECT_EQ(benutzer_zahl(STANDARD_DB()), 1);
}

TEST(Ersteinrichtung, GleichzeitigLegtNurEinerDenAdminAn) {
  // The database exists already, so all four threads compete for the first user in the same file.
  TestServer s(true);
  std::vector<std::thread> t;
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed,
  // and the results are read after all joins.
  std::vector<std::string> ziel(4);
  for (int i = 0; i < 4; ++i) {
    t.emplace_back([&, i] {
      auto b = s.browser();
      auto r = b.post("/einrichtung/erst", formular("admin" + std::to_string(i)));
      ziel[static_cast<size_t>(i)] = !r ? "keine Antwort"
                                     : eingerichtet(r)
                                         ? "eingerichtet"
                                         : std::to_string(r->status) + " " + r->get_header_value("Location");
    });
  }
  for (auto& x : t) x.join();
  EXPECT_EQ(benutzer_zahl(s.db_pfad()), 1);
  int erfolge = 0;
  for (const auto& z : ziel) {
    // A later one finds the setup done: to sign-in, or (checked before the
    // lock) to the setup page, which then asks for sign-in.
    EXPECT_TRUE(z == "eingerichtet" || z == "302 /login" || z == "302 /einrichtung") << z;
    if (z == "eingerichtet") ++erfolge;
  }
  EXPECT_EQ(erfolge, 1);
}

TEST(Ersteinrichtung, SchreibfehlerBehaeltNameUndPfad) {
  TestServer s(false);
  // A folder where verzeichnis.ini belongs: reading finds nothing, writing fails.
  fs::create_directory(CONFIG_PATH());
  auto b = s.browser();
  std::string pfad = s.ordner() / "neu.db";
  auto r = b.post("/einrichtung/erst", formular("verwalter", PW, PW, std::to_string(freier_port()), pfad));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Checked in two pieces, because the reason between the brackets is not fixed.
  EXPECT_TRUE(enthaelt_text(r, "<div class=\"err\">Die Datenbank konnte nicht angelegt werden ("));
  EXPECT_TRUE(enthaelt_text(r, "). Besteht Schreibrecht in diesem Ordner?</div>"));
  EXPECT_EQ(feldwert(r->body, "name"), "verwalter");
  EXPECT_EQ(feldwert(r->body, "pfad"), pfad);
  // The database file must not stay behind when the settings cannot be written; setup then remains
  // open, as the last line checks.
  EXPECT_FALSE(fs::exists(pfad));
  EXPECT_TRUE(enthaelt_text(b.get("/einrichtung"), "<h1>Ersteinrichtung</h1>"));
}

// Two or more setups submitted at the same moment, each with a database
// path of its own: only the first creates an administrator (in its file);
// every later one finds setup done and is sent on without creating one.
TEST(Ersteinrichtung, GleichzeitigMitVerschiedenenPfadenNurEinAdmin) {
  TestServer s(false);
  const int N = 4;
  std::vector<std::string> pfade;
  for (int i = 0; i < N; ++i) pfade.push_back(s.ordner() / ("register" + std::to_string(i) + ".db"));
  // An empty optional means that the thread stored nothing, an empty Result inside it that the
  // server did not answer. The loop below checks both in this order.
  std::vector<std::optional<httplib::Result>> antworten(N);
  std::vector<std::thread> t;
  for (int i = 0; i < N; ++i) {
    t.emplace_back([&, i] {
      auto b = s.browser();
      antworten[static_cast<size_t>(i)] = b.post(
          "/einrichtung/erst", formular("admin" + std::to_string(i), PW, PW, std::to_string(freier_port()),
                   pfade[static_cast<size_t>(i)]));
    });
  }
  for (auto& x : t) x.join();
  int angelegt = 0, zur_anmeldung = 0, admins = 0;
  for (int i = 0; i < N; ++i) {
    ASSERT_TRUE(antworten[static_cast<size_t>(i)]);
    const auto& r = *antworten[static_cast<size_t>(i)];
    ASSERT_TRUE(r);
    if (eingerichtet(r)) ++angelegt;
    // A later one that got as far as the lock goes to sign-in; on a busy
    // machine a later one may also arrive only once setup is done, and is
    // sent to the setup page, which shows what a visitor may see now.
    if (r->status == 302 && (r->get_header_value("Location") == "/login" ||
                             r->get_header_value("Location") == "/einrichtung"))
      ++zur_anmeldung;
    // A later setup may have left no file at its path, so only existing files are counted.
    if (fs::exists(pfade[static_cast<size_t>(i)])) admins += benutzer_zahl(pfade[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(angelegt, 1);
  // Together with the one success this accounts for all answers: 1 + 3 = 4, so none ended in an
  // error page.
  EXPECT_EQ(zur_anmeldung, N - 1);
  EXPECT_EQ(admins, 1);
  // The active path must lead to the file that holds the administrator, not to the path of a setup
  // that came later.
  EXPECT_EQ(benutzer_zahl(DB_PATH()), 1);
}

// While setup creates the new file at the active path, other requests never
// find it with half its schema (no "no such table" behind a 500).
TEST(Ersteinrichtung, NeueDatenbankErscheintErstMitGanzemSchema) {
  for (int runde = 0; runde < 3; ++runde) {
    // A new folder for each round, since setup works once per database. Several rounds give the
    // reader more chances to hit the moment of creation.
    TestServer s(false);
    std::atomic<bool> fertig{false};
    std::atomic<int> fehler{0}, anfragen{0};
    std::thread leser([&] {
      auto b = s.browser();
      while (!fertig) {
        for (const char* pfad : {"/login", "/einrichtung", "/"}) {
          auto r = b.get(pfad);
          ++anfragen;
          // A missing answer counts as an error like a 500. Redirects and normal pages are both
          // fine, as the state changes while the reader runs.
          if (!r || r->status >= 500) ++fehler;
        }
      }
    });
    auto b = s.browser();
    auto r = b.post("/einrichtung/erst", formular("admin"));
    // Has to come before join(), or the reader would never leave its loop and the test would hang.
    fertig = true;
    leser.join();
    // What came instead: status, redirect and the start of the page's content.
    auto statt = [&] {
      // Called only when the expectation below fails, as gtest evaluates the streamed text only
      // then.
      if (!r) return std::string("keine Antwort");
      const auto main = r->body.find("<main>");
      return std::to_string(r->status) + " " + r->get_header_value("Location") + "\n" +
             r->body.substr(main == std::string::npos ? 0 : main, 1500);
    };
    EXPECT_TRUE(eingerichtet(r)) << statt();
    EXPECT_EQ(fehler, 0) << "von " << anfragen << " Anfragen";
    EXPECT_EQ(tabellen(STANDARD_DB()).size(), 10u);  // nine tables and sqlite_sequence
  }
}
