// The web frame over real HTTP: guard, stamp headers, error pages, /status,
// and robustness against malformed requests.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "server/instanz.h"
#include "server/pfade.h"
#include "server/server.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The ASSERT ends only this helper, not the calling test, so a caller that goes on to read r has
// to assert it first. The failure text wo tells which address or case was being checked.
void kennung_pruefen(const httplib::Result& r, const std::string& wo) {
  ASSERT_TRUE(r) << wo;
  EXPECT_EQ(r->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis") << wo;
  EXPECT_EQ(r->get_header_value("X-Instanz"), instanz_kennung()) << wo;
  // Checked apart from the comparison above, which would also hold if header and instanz_kennung()
  // were both empty.
  EXPECT_EQ(r->get_header_value("X-Instanz").size(), 16u) << wo;
}

// Sends raw bytes and returns what the server answers (up to a few KB).
std::string roh_senden(int port, const std::string& daten) {
  socket_t s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without a connection the result is an empty string, which the callers' checks of the status
  // line then report as a mismatch.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    sockel_schliessen(s);
    return {};
  }
  sockel_lesezeit(s, 2);
  size_t gesendet = 0;
  // send may take only part of the data, so the loop goes on from the offset reached. A server
  // that refuses an oversized request can close before everything is sent; that ends the loop but
  // not the function, because the answer may already be waiting and is still read below.
  while (gesendet < daten.size()) {
    ssize_t n = send(s, daten.data() + gesendet, daten.size() - gesendet, OHNE_SIGPIPE);
    if (n <= 0) break;
    gesendet += static_cast<size_t>(n);
  }
  std::string antwort;
  char buf[4096];
  // One recv, so the result holds at most the first 4096 bytes, and nothing if the read fails or
  // the peer just closes. Callers therefore look at the status line and headers only.
  ssize_t n = recv(s, buf, sizeof buf, 0);
  if (n > 0) antwort.assign(buf, static_cast<size_t>(n));
  sockel_schliessen(s);
  return antwort;
}

}  // namespace

TEST(Rahmen, StatusAntwortetMitVersion) {
  // No database exists here, so the test also shows that /status is answered without one.
  TestServer s(false);
  auto b = s.browser();
  auto r = b.get("/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Compared byte for byte, including the blank after the colon; a new version number has to be
  // entered here too.
  EXPECT_EQ(r->body, "{\"version\": \"1.3.1\"}");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  kennung_pruefen(r, "/status");
}

// Upper and lower case and both kinds of slash must lead to the same value. The fixed literal also
// pins the calculation itself: a change to it would give existing databases a different
// identification. The last check rules out a function that returns the same value for every path.
TEST(Rahmen, InstanzKennungIgnoriertSchreibweise) {
  EXPECT_EQ(instanz_kennung_fuer("c:\\taverdo\\verzeichnis.db"), "51a892d25e95d86f");
  EXPECT_EQ(instanz_kennung_fuer("C:\\Taverdo\\Verzeichnis.DB"), "51a892d25e95d86f");
  EXPECT_EQ(instanz_kennung_fuer("c:/taverdo/verzeichnis.db"), "51a892d25e95d86f");
  EXPECT_NE(instanz_kennung_fuer("c:\\taverdo\\anderes.db"), "51a892d25e95d86f");
}

TEST(Rahmen, ErsteinrichtungSolangeDatenbankFehltOderLeerIst) {
  {
    TestServer s(false);  // no database file at all
    auto b = s.browser();
    // An unknown address is redirected as well instead of giving 404, so the guard has to decide
    // before the routes are looked up.
    for (const std::string pfad : {"/", "/mandant/1", "/gibt/es/nicht", "/mandant/neu"}) {
      auto r = b.get(pfad);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 302) << pfad;
      EXPECT_EQ(r->get_header_value("Location"), "/einrichtung") << pfad;
      kennung_pruefen(r, pfad);
    }
    // /status is exempt from the redirect even while the database is missing.
    EXPECT_EQ(b.get("/status")->status, 200);
    EXPECT_FALSE(std::filesystem::exists(s.db_pfad())) << "the guard must not create the file";
  }
  {
    TestServer s(true);  // schema, but no user
    auto r = s.browser().get("/mandant/1");
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/einrichtung");
  }
}

TEST(Rahmen, AnmeldeUmleitungMitUndOhneWeiter) {
  TestServer s;
  // Once a user exists, the guard sends visitors to sign-in instead of to set-up.
  s.benutzer_anlegen("anna", "geheim123", false);
  auto b = s.browser();
  struct Fall {
    std::string pfad, ort;
  };
  (void)b;
  // cpp-httplib's client decodes a Location header, so the exact encoding is
  // read from the raw answer.
  for (const auto& f : std::vector<Fall>{{"/mandant/1", "/login?weiter=/mandant/1%3F"},
                                         {"/mandant/1?x=1&y=%C3%A4", "/login?weiter=/mandant/1%3Fx%3D1%26y%3D%25C3%25A4"},
                                         {"/gibt/es/nicht", "/login?weiter=/gibt/es/nicht%3F"}}) {
    // The path goes into the request line as it stands, so a query that is already encoded reaches
    // the server unaltered.
    std::string antwort = roh_senden(s.port(), "GET " + f.pfad + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(antwort.substr(0, 12), "HTTP/1.1 302") << f.pfad;
    // The line breaks on both sides make this a match of the whole header line. Slashes stay,
    // everything else special is encoded, and the "?" is there even without a query: /mandant/1
    // becomes /mandant/1%3F. An encoded query is encoded once more, so %C3%A4 becomes %25C3%25A4
    // and one decoding gives back the original text.
    EXPECT_NE(antwort.find("\r\nLocation: " + f.ort + "\r\n"), std::string::npos) << f.pfad << "\n" << antwort;
  }
  // A refused POST leads to the plain sign-in page, without the weiter parameter that a GET gets.
  auto r = b.post("/mandant/neu", {{"name", "X"}});
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  // GET on a POST-only address still goes to sign-in first, never to 405.
  r = b.get("/logout");
  EXPECT_EQ(r->status, 302);
}

TEST(Rahmen, FremdeSeitenWerdenAbgewiesen) {
  TestServer s(false);
  // The real port belongs in here, because an Origin with the same address but another port counts
  // as foreign.
  std::string host = "127.0.0.1:" + std::to_string(s.port());
  struct Fall {
    const char* name;
    httplib::Headers kopf;
    int status;  // 403 refused; 302 passed (then the first-run redirect)
  };
  // The cases fix the precedence of the headers. A matching Origin settles the matter, even with a
  // foreign Referer. Sec-Fetch-Site: same-origin does not: a foreign Referer still leads to 403. A
  // request with none of the three headers passes.
  std::vector<Fall> faelle = {
      {"fremder Origin", {{"Origin", "http://boese.example"}}, 403},
      {"Origin anderer Port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"Origin null", {{"Origin", "null"}}, 403},
      {"eigener Origin, fremder Referer", {{"Origin", "http://" + host}, {"Referer", "http://boese.example/x"}}, 302},
      {"Sec-Fetch-Site cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"same-origin, fremder Referer", {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://boese.example/"}}, 403},
      {"eigener Referer", {{"Referer", "http://" + host + "/mandant/1"}}, 302},
      {"keine Kopfzeilen", {}, 302},
  };
  for (const auto& f : faelle) {
    auto b = s.browser();
    auto r = b.post_roh("/login", "name=a&passwort=b", f.kopf);
    ASSERT_TRUE(r) << f.name;
    EXPECT_EQ(r->status, f.status) << f.name;
    kennung_pruefen(r, f.name);
    if (f.status == 403) {
      EXPECT_NE(r->body.find("Zugriff verweigert"), std::string::npos) << f.name;
      EXPECT_NE(r->body.find("Schutz vor Cross-Site-Request-Forgery"), std::string::npos) << f.name;
    }
  }
}

// The first-run redirect must not catch these addresses: although no database exists, both the
// icon and /static give a real 404 and not a 302 to /einrichtung.
TEST(Rahmen, FaviconOhneDateiIst404MitKennung) {
  TestServer s(false);
  auto r = s.browser().get("/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_NE(r->body.find("Nicht gefunden"), std::string::npos);
  kennung_pruefen(r, "/favicon.ico");
  r = s.browser().get("/static/x.css");
  EXPECT_EQ(r->status, 404);
}

TEST(Rahmen, KaputteAnfragenLassenDenServerWeiterlaufen) {
  TestServer s(false);
  // The form body is exactly 22 bytes, as its Content-Length says: 11 for the name part, 1 for
  // "&", 10 for the rest. The server thus reads it completely, and decoding meets the lone "%" at
  // the very end.
  std::vector<std::string> anfragen = {
      "GET / HTTP/1.1\r\nHost: x\r\nX-Lang: " + std::string(70000, 'a') + "\r\n\r\n",
      "GET /%zz%ff%c3 HTTP/1.1\r\nHost: x\r\n\r\n",
      "FOO /status HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 22\r\n\r\nname=%ff%fe&passwort=%",
      "GET /" + std::string(20000, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 kein HTTP\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
      // A form post with the longest path the server accepts goes through
      // the pattern-matched handlers.
      "POST /" + std::string(8000, 'a') + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\n\r\nx=1",
  };
  // The answers to the broken requests are not judged here. What counts is that a normal request
  // on a new connection works after each one. The failure text is cut to 40 characters because
  // some requests are many thousand bytes long.
  for (const auto& a : anfragen) {
    roh_senden(s.port(), a);
    auto r = s.browser().get("/status");
    ASSERT_TRUE(r) << a.substr(0, 40);
    EXPECT_EQ(r->status, 200) << a.substr(0, 40);
  }
  // A framework-made 400 carries the identification as well.
  std::string antwort = roh_senden(s.port(), "FOO /status HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(antwort.find("X-Anwendung: Verarbeitungsverzeichnis"), std::string::npos) << antwort;
}

// Clients that merge repeated headers read "Verarbeitungsverzeichnis,
// Verarbeitungsverzeichnis" when a line comes twice, and httplib's client
// keeps only one of them: count the lines of the raw answer.
TEST(Rahmen, KennungGenauEinmalAufJederAntwort) {
  TestServer s(false);
  const std::string host = "127.0.0.1:" + std::to_string(s.port());
  struct Fall {
    const char* name;
    std::string anfrage;
    int status;
  };
  // Holds the last headers, the blank line and the body, so it has to stand at the end of a
  // request.
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nx=1";
  const std::vector<Fall> faelle = {
      {"Seite", "GET /status HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 200},
      {"Umleitung", "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 302},
      {"404 des Rahmens", "GET /static/x.css HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 404},
      {"403 des Rahmens, mit Körper",
       "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://boese.example\r\n" + form, 403},
      {"403 des Rahmens, ohne Körper",
       "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://boese.example\r\n\r\n", 403},
      {"400 der Bibliothek", "FOO /status HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 400},
      {"414 der Bibliothek", "GET /" + std::string(20000, 'x') + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 414},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::string antwort = roh_senden(s.port(), f.anfrage);
    // "HTTP/1.1 " has 9 characters and the status 3, hence the 12.
    ASSERT_EQ(antwort.substr(0, 12), "HTTP/1.1 " + std::to_string(f.status)) << antwort.substr(0, 200);
    // The cut removes the final line break too, so the last header line ends with the text itself.
    std::string kopf = antwort.substr(0, antwort.find("\r\n\r\n"));
    std::map<std::string, int> anzahl;
    std::map<std::string, std::string> wert;
    size_t a = kopf.find("\r\n");
    // a stands on the line break before a header line, so the line begins at a + 2 and is e - a -
    // 2 long. For "HTTP/1.1 200 OK" the first break is at 15 and the first header begins at 17,
    // which skips the status line. On the last line e is npos: the rest is taken and the loop
    // ends.
    while (a != std::string::npos) {
      size_t e = kopf.find("\r\n", a + 2);
      std::string zeile = kopf.substr(a + 2, e == std::string::npos ? std::string::npos : e - a - 2);
      std::string name = zeile.substr(0, zeile.find(':'));
      // Header names do not depend on case, so two spellings must count as the same name. The cast
      // to unsigned char is needed because tolower is undefined for negative values.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      anzahl[name]++;
      // The 2 stands for the colon and the blank. A repeated header overwrites its value here,
      // which is why the count is kept separately.
      if (zeile.size() > name.size() + 2) wert[name] = zeile.substr(name.size() + 2);
      a = e;
    }
    // Reading a missing name through [] gives 0, so an absent header fails here just like a
    // doubled one.
    EXPECT_EQ(anzahl["x-anwendung"], 1) << kopf;
    EXPECT_EQ(anzahl["x-instanz"], 1) << kopf;
    EXPECT_EQ(wert["x-anwendung"], "Verarbeitungsverzeichnis");
    EXPECT_EQ(wert["x-instanz"], instanz_kennung());
  }
}

// Where both sockets allow SO_REUSEPORT, a system such as Linux lets two processes listen on one
// port and spreads the connections between them. The second bind has to fail while s is still
// running.
TEST(Rahmen, ZweiterServerKannDenPortNichtTeilen) {
  TestServer s(false);
  Router leer;
  auto zweiter = server_bauen(leer);
  EXPECT_FALSE(zweiter->bind_to_port("127.0.0.1", s.port()));
}
