// Sign-in, sign-out and the signed session cookie over real HTTP.
#include <gtest/gtest.h>

#include "hilfe/testserver.h"
#include "users/sitzung.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// Asks for the password page, which answers 200 to a signed-in browser; a failed request or
// another status, such as a redirect, counts as signed out.
bool ist_angemeldet(Browser& b) {
  auto r = b.get("/passwort");
  return r && r->status == 200;
}

// Reads the key straight from the database so the test can search the cookie header for it. A
// missing row gives an empty string, which the length check of 64 then reports.
std::string schluessel_der_db(const TestServer& s) {
  auto con = s.db();
  auto z = con.eine("SELECT wert FROM einstellung WHERE schluessel = 'secret_key'");
  return z ? z->text("wert") : "";
}

}  // namespace

TEST(Sitzung, AnmeldenSetztSigniertesCookieUndAbmeldenLoeschtEs) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  auto b = s.browser();
  auto r = b.post("/login", {{"name", "buero"}, {"passwort", "geheim123"}, {"weiter", "/"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302) << r->body;
  EXPECT_EQ(r->get_header_value("Location"), "/");
  std::string set_cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("verzeichnis_sitzung="), std::string::npos);
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Lax"), std::string::npos);
  EXPECT_NE(set_cookie.find("Path=/"), std::string::npos);
  // With neither Expires nor Max-Age this is a session cookie: it carries no end date of its own.
  EXPECT_EQ(set_cookie.find("Expires"), std::string::npos);
  EXPECT_EQ(set_cookie.find("Max-Age"), std::string::npos);
  EXPECT_TRUE(ist_angemeldet(b));

  // The key is 64 hex digits, and the cookie carries only the name.
  std::string key = schluessel_der_db(s);
  EXPECT_EQ(key.size(), 64u);
  // The name is read from the cookie value alone; no key is passed in.
  EXPECT_EQ(sitzung_benutzer(b.cookies.at("verzeichnis_sitzung")), "buero");
  EXPECT_EQ(set_cookie.find(key), std::string::npos);

  r = b.post("/logout", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  // The cookie must be gone from the browser, and the next check asks the server as well.
  EXPECT_EQ(b.cookies.count("verzeichnis_sitzung"), 0u);
  EXPECT_FALSE(ist_angemeldet(b));
}

TEST(Sitzung, TestServerAngemeldetLiefertAngemeldetenBrowser) {
  TestServer s;
  auto b = s.angemeldet();
  EXPECT_TRUE(ist_angemeldet(b));
}
