// The setup page over real HTTP: who gets which face of it, and the values
// of the administration page.
#include <gtest/gtest.h>

#include <filesystem>

#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "test_einrichtung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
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
  EXPECT_FALSE(enthaelt_text(r, "<h2>Benutzer</h2>"));
  // Not even with the query parameters of the dialog's return.
  auto q = b.get("/einrichtung?pfad=/tmp/x.db&art=neu");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->status, 403);
}

TEST(Einrichtungsseite, AdminAmServer) {
  TestServer s(true);
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(ist_verwaltung(r));
  EXPECT_TRUE(enthaelt_text(r, "<title>Einrichtung</title>"));
  EXPECT_FALSE(enthaelt_text(r, "class=\"err\"")) << "Datenbank im Programmordner: kein Hinweis";
  EXPECT_FALSE(enthaelt_text(r, "class=\"card ok\""));
  EXPECT_FALSE(enthaelt_text(r, "action=\"/einrichtung/erst\""));
}

TEST(Einrichtungsseite, AdminVomAnderenRechner) {
  auto ip = netzwerk_ipv4();
  if (!ip) GTEST_SKIP() << "kein Netzwerkanschluss außer loopback";
  TestServer s(true);
  auto b = s.angemeldet();
  FremderZugang fremd(*ip);
  ASSERT_TRUE(fremd.laeuft());
  EXPECT_TRUE(ist_verwaltung(fremd.get("/einrichtung", cookie_kopf(b))));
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
  EXPECT_TRUE(enthaelt_text(r, "Empfohlen: exe und Datenbank in denselben Ordner legen, z. B. C:\\Taverdo"));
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
