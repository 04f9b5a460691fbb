// The setup page over real HTTP: who gets which face of it, and the values
// of the administration page.
#include <gtest/gtest.h>

#include <filesystem>

#include "hilfe/testserver.h"
#include "plattform_texte.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "setup/autostart.h"
#include "test_einrichtung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;
namespace fs = std::filesystem;

namespace {

bool ist_verwaltung(const httplib::Result& r) {
  return r && r->status == 200 && enthaelt_text(r, "<h1>Einrichtung</h1>") &&
         enthaelt_text(r, "<a href=\"/\">← Zum Verzeichnis</a>") && enthaelt_text(r, "<h2>Benutzer</h2>") &&
         !enthaelt_text(r, "<h1>Ersteinrichtung</h1>");
}

}  // namespace

TEST(Einrichtungsseite, EingerichtetNichtAngemeldetZurAnmeldung) {
  TestServer s(true);
  s.benutzer_anlegen("admin", "geheim123", true);
  auto b = s.browser();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login?weiter=/einrichtung");
}

TEST(Einrichtungsseite, OhneAdminrechtVerboten) {
  TestServer s(true);
  s.benutzer_anlegen("admin", "geheim123", true);
  auto b = s.angemeldet("mitarbeiter", "geheim123", false);
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(enthaelt_text(r, "Zugriff verweigert"));
  // A missing right is no attack: its own text, not the cross-site one.
  EXPECT_TRUE(enthaelt_text(r, "Diese Seite ist Administratoren vorbehalten."));
  EXPECT_FALSE(enthaelt_text(r, "Cross-Site"));
  EXPECT_FALSE(enthaelt_text(r, "<h2>Benutzer</h2>"));
  // The same for an administrator's action posted from the page itself.
  auto p = b.post("/einrichtung/benutzer", {{"name", "neu"}, {"passwort", "geheim123"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 403);
  EXPECT_TRUE(enthaelt_text(p, "Diese Seite ist Administratoren vorbehalten."));
  // Not even with the query parameters of the dialog's return.
  auto q = b.get("/einrichtung?pfad=/tmp/x.db&art=neu");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->status, 403);
}

TEST(Einrichtungsseite, AdminAmServer) {
  TestServer s(true);
  // With administrator rights the autostart card adds no box of its own.
  AutostartUmgebung mit_rechten = autostart_echte_umgebung();
  mit_rechten.adminrechte = [] { return true; };
  autostart_umgebung_setzen(mit_rechten);
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(ist_verwaltung(r));
  EXPECT_TRUE(enthaelt_text(r, "<title>Einrichtung</title>"));
  EXPECT_FALSE(enthaelt_text(r, "class=\"err\"")) << "Datenbank im Programmordner: kein Hinweis";
  EXPECT_FALSE(enthaelt_text(r, "class=\"card ok\""));
  EXPECT_FALSE(enthaelt_text(r, "action=\"/einrichtung/erst\""));
}

TEST(Einrichtungsseite, AdminVomAnderenRechner) {
  TestServer s(true);
  auto b = s.angemeldet();
  AndererRechner fremd(s.port());
  auto r = fremd.get("/einrichtung", cookie_kopf(b));
  EXPECT_TRUE(ist_verwaltung(r));
  EXPECT_TRUE(enthaelt_text(r, "action=\"/einrichtung/server\""));
  EXPECT_FALSE(enthaelt_text(r, "action=\"/einrichtung/programm\"")) << "Neustart und Beenden nur am Server";
}

TEST(Einrichtungsseite, DatenbankAusserhalbDesProgrammordners) {
  TestServer s(true);
  TempOrdner anderswo;
  std::string db = anderswo / "verzeichnis.db";
  datenbank_aktivieren(db, "Startparameter (Verknüpfung)");
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(ist_verwaltung(r));
  EXPECT_TRUE(enthaelt_text(r, "<b>Die Datenbank liegt nicht im Programmordner.</b>"));
  EXPECT_TRUE(enthaelt_text(r, "Programm: " + BASE_DIR() + " · Datenbank: " + db));
  EXPECT_TRUE(enthaelt_text(r, "Empfohlen: Programm und Datenbank in denselben Ordner legen, z. B. " +
                                   PROGRAMMORDNER_BEISPIEL_TEXT + " (Programm beenden, " +
                                   PROGRAMMDATEI_TEXT +
                                   " in den Ordner der Datenbank verschieben, dort starten)."));
}

TEST(Einrichtungsseite, ErstFormularOhneAnmeldungTrotzAlterSitzung) {
  // A browser signed in to a database that then went missing sees the
  // first-run form, not a sign-in or a refusal.
  TestServer s(true);
  auto b = s.angemeldet();
  fs::remove(s.db_pfad());
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r, "<h1>Ersteinrichtung</h1>"));
  EXPECT_TRUE(enthaelt_text(r, "action=\"/einrichtung/erst\""));
}

TEST(Einrichtungsseite, KartenInDerReihenfolge) {
  TestServer s(true);
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(ist_verwaltung(r));
  const std::string h = entschaerft(r->body);
  auto zugang = h.find("<h2>So kommen die Benutzer zum Verzeichnis</h2>");
  auto benutzer = h.find("<h2>Benutzer</h2>");
  // The test's program folder has no development marker: a packaged run,
  // so the block with restart and stop is there for a request at the server.
  auto programm = h.find("<h3>Programm</h3>");
  auto server = h.find("<summary>Server (Port, Erreichbarkeit)</summary>");
  ASSERT_NE(zugang, std::string::npos);
  ASSERT_NE(benutzer, std::string::npos);
  ASSERT_NE(programm, std::string::npos);
  ASSERT_NE(server, std::string::npos);
  EXPECT_LT(zugang, benutzer);
  EXPECT_LT(benutzer, programm);
  EXPECT_LT(programm, server);
  // The cards get the layout's values too.
  EXPECT_NE(h.find("die Datei „Taverdo.url“ auf den Desktop ziehen"), std::string::npos);
  EXPECT_NE(h.find("action=\"/einrichtung/server\""), std::string::npos);
  EXPECT_NE(h.find("action=\"/einrichtung/programm\""), std::string::npos);
}

TEST(Einrichtungsseite, EntwicklungsstandOhneNeustartKnoepfe) {
  TestServer s(true);
  datei_schreiben(s.ordner() / "taverdo.entwicklung", "");
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(ist_verwaltung(r));
  EXPECT_FALSE(enthaelt_text(r, "action=\"/einrichtung/programm\""));
  EXPECT_TRUE(enthaelt_text(r, "action=\"/einrichtung/server\""));
}
