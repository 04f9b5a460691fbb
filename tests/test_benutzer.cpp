// The user store and the signed-in state, driven inside a request of the
// test's own (the same code path the frame takes for every request).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/krypto.h"
#include "common/text.h"
#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "users/benutzer.h"
#include "users/passwort.h"
#include "users/sitzung.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// One request on this thread, with the session cookie loaded as the frame
// does at the start of every request.
class ImProzess {
 public:
  explicit ImProzess(const std::string& cookie = "") {
    if (!cookie.empty()) req.headers.emplace("Cookie", std::string("x=1; ") + SITZUNG_COOKIE + "=" + cookie);
    sitzung_laden(a);
  }
  httplib::Request req;
  httplib::Response res;
  Anfrage a{req, res};
  AnfrageBindung bindung{a};
};

// A program folder with a fresh database as the active one.
class Speicher : public ::testing::Test {
 protected:
  void SetUp() override {
    programmordner_festlegen(ordner.pfad().string());
    aktive_datenbank_setzen(STANDARD_DB(), "Standard (neben der exe)");
    init_db();
  }
  db::Verbindung con() { return db::Verbindung::oeffnen(DB_PATH(), true); }
  // A cookie for the name as written, signed as the program signs the
  // session of the stored user of that name.
  std::string cookie_fuer(const std::string& name, const std::string& key) {
    auto z = con().eine("SELECT pw_hash FROM benutzer WHERE name = ?", {name});
    return sitzung_kodieren(name, sitzung_schluessel(key, z ? z->text("pw_hash") : "", DB_PATH()));
  }
  void anlegen(const std::string& name, bool admin) {
    auto c = con();
    c.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, ?, '2024-01-01T00:00:00')",
                 {name, passwort_hash("alt-passwort", "", 1000), admin ? 1 : 0});
    c.commit();
  }
  TempOrdner ordner;
};

}  // namespace

TEST_F(Speicher, GrossSchreibungTrifftVorhandenenBenutzer) {
  anlegen("buero", false);
  auto c = con();
  EXPECT_EQ(benutzer_speichern(c, "BUERO", "neues-passwort", false), "buero");
  c.commit();
  auto zeilen = con().abfragen("SELECT name, pw_hash, admin, created FROM benutzer");
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(zeilen[0].text("name"), "buero");
  EXPECT_EQ(zeilen[0].zahl("admin"), 0);
  EXPECT_EQ(zeilen[0].text("created"), "2024-01-01T00:00:00");
  EXPECT_TRUE(passwort_ok("neues-passwort", zeilen[0].text("pw_hash")));
  EXPECT_FALSE(passwort_ok("alt-passwort", zeilen[0].text("pw_hash")));
  EXPECT_EQ(teilen(zeilen[0].text("pw_hash"), '$')[1], "310000");
}

TEST_F(Speicher, AdminVerliertDasRechtNieUndNeueBekommenDieAngabe) {
  anlegen("chefin", true);
  auto c = con();
  EXPECT_EQ(benutzer_speichern(c, "Chefin", "neues-passwort", false), "chefin");
  EXPECT_EQ(benutzer_speichern(c, "Ärger", "neues-passwort", false), "Ärger");
  // Not committed yet: the caller decides.
  EXPECT_EQ(con().abfragen("SELECT 1 FROM benutzer").size(), 1u);
  c.commit();
  auto zeilen = con().abfragen("SELECT name, admin, created FROM benutzer ORDER BY id");
  ASSERT_EQ(zeilen.size(), 2u);
  EXPECT_EQ(zeilen[0].zahl("admin"), 1);
  EXPECT_EQ(zeilen[1].text("name"), "Ärger");
  EXPECT_EQ(zeilen[1].zahl("admin"), 0);
  EXPECT_EQ(zeilen[1].text("created").size(), 19u);
  // Umlauts are compared exactly: "ärger" is another user.
  auto c2 = con();
  EXPECT_EQ(c2.eine("SELECT name FROM benutzer WHERE name = ?", {"ärger"}).has_value(), false);
}

TEST_F(Speicher, ListeNachKleinschreibungDesNamens) {
  for (const char* n : {"zeta", "Beta", "alpha", "Ärger", "Gamma"}) anlegen(n, false);
  ImProzess p;
  std::vector<std::string> namen;
  for (const auto& z : benutzer_liste()) {
    namen.push_back(z.text("name"));
    EXPECT_TRUE(z.hat("id") && z.hat("admin") && z.hat("created"));
    EXPECT_FALSE(z.hat("pw_hash"));
  }
  EXPECT_EQ(namen, (std::vector<std::string>{"alpha", "Beta", "Gamma", "zeta", "Ärger"}));
}

TEST_F(Speicher, AngemeldetNurMitGueltigemCookieUndVorhandenemBenutzer) {
  anlegen("Buero", false);
  std::string key;
  {
    ImProzess p;
    EXPECT_TRUE(benutzer_vorhanden());
    EXPECT_FALSE(angemeldet_row());  // no cookie
    key = geheimschluessel();
  }
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  {
    // The session holds another spelling: the row decides what is shown.
    ImProzess p(cookie_fuer("BUERO", key));
    auto row = angemeldet_row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Buero");
    EXPECT_EQ(angemeldeter_benutzer(), "Buero");
    EXPECT_FALSE(ist_admin());
  }
  // The admin flag counts from the next request on, without a new cookie.
  auto cookie = cookie_fuer("Buero", key);
  {
    auto c = con();
    c.ausfuehren("UPDATE benutzer SET admin = 1");
    c.commit();
  }
  {
    ImProzess p(cookie);
    EXPECT_TRUE(ist_admin());
  }
  // Signed with another key: nobody.
  {
    ImProzess p(sitzung_kodieren("Buero", std::string(64, 'a')));
    EXPECT_FALSE(angemeldet_row());
  }
  // Deleted user: nobody, although the cookie is still valid.
  {
    auto c = con();
    c.ausfuehren("DELETE FROM benutzer");
    c.commit();
  }
  {
    ImProzess p(cookie);
    EXPECT_FALSE(angemeldet_row());
    EXPECT_FALSE(ist_admin());
    EXPECT_FALSE(benutzer_vorhanden());
  }
  // Outside a request nobody is signed in.
  EXPECT_FALSE(angemeldet_row());
}

TEST_F(Speicher, OhneBrauchbareDatenbankNiemandUndNichtsWirdAngelegt) {
  anlegen("buero", true);
  std::string cookie;
  {
    ImProzess p;
    cookie = cookie_fuer("buero", geheimschluessel());
  }
  std::string fehlt = ordner / "fehlt.db";
  aktive_datenbank_setzen(fehlt, "Standard (neben der exe)");
  {
    ImProzess p(cookie);
    EXPECT_FALSE(p.a.sitzung.aktiv);
    EXPECT_FALSE(angemeldet_row());
    EXPECT_FALSE(ist_admin());
    EXPECT_FALSE(benutzer_vorhanden());
    anmelden("buero");
    sitzung_schreiben(p.a);
    EXPECT_FALSE(p.res.has_header("Set-Cookie"));
    EXPECT_FALSE(p.a.hat_db());
  }
  EXPECT_FALSE(benutzer_vorhanden());
  EXPECT_FALSE(std::filesystem::exists(fehlt));
}

TEST_F(Speicher, AnmeldenLeertDieSitzungUndSchreibtNurDenNamen) {
  anlegen("anna", false);
  ImProzess p;
  p.a.sitzung.werte["fremd"] = "x";
  anmelden("anna");
  EXPECT_EQ(p.a.sitzung.werte, (std::map<std::string, std::string>{{"benutzer", "anna"}}));
  sitzung_schreiben(p.a);
  std::string sc = p.res.get_header_value("Set-Cookie");
  ASSERT_TRUE(beginnt_mit(sc, std::string(SITZUNG_COOKIE) + "="));
  std::string wert = sc.substr(std::string(SITZUNG_COOKIE).size() + 1, sc.find(';') - std::string(SITZUNG_COOKIE).size() - 1);
  // Payload readable by the browser, but only the name is in it.
  std::string json;
  ASSERT_TRUE(base64url_dekodieren(wert.substr(0, wert.find('.')), json));
  EXPECT_EQ(json, "{\"benutzer\":\"anna\"}");
}
