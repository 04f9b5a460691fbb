// Sign-in, sign-out, the return target and the own-password page over real
// HTTP, as a browser uses them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "hilfe/sql_beobachter.h"
#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "users/benutzer.h"
#include "users/passwort.h"
#include "users/sitzung.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

using Uhr = std::chrono::steady_clock;

// The steady clock is not moved by changes of the system time, so the measured brakes stay
// comparable with the one second expected.
double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// Signed in = a guarded page is shown instead of the redirect to /login.
bool ist_angemeldet(Browser& b) {
  // The client does not follow redirects, so a signed-out browser gets 302 here and the result is
  // false. No answer at all also counts as not signed in.
  auto r = b.get("/passwort");
  return r && r->status == 200;
}

std::string html_unescape(std::string s) {
  const std::pair<const char*, const char*> ersetzungen[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  // The order of the table matters: "&amp;" comes last, so that "&amp;lt;" ends as the text "&lt;"
  // and is not decoded a second time into "<".
  for (const auto& [von, nach] : ersetzungen) {
    for (size_t p; (p = s.find(von)) != std::string::npos;) s.replace(p, std::string(von).size(), nach);
  }
  return s;
}

// The hidden return target of the sign-in form.
std::string verstecktes_weiter(const std::string& html) {
  // The search relies on the page writing name directly before value. A missing field gives "<kein
  // Feld>", which cannot be mistaken for an empty target.
  const std::string marke = "name=\"weiter\" value=\"";
  auto p = html.find(marke);
  if (p == std::string::npos) return "<kein Feld>";
  p += marke.size();
  return html_unescape(html.substr(p, html.find('"', p) - p));
}

// An unknown user gives an empty string, so comparing two results needs no special case.
std::string hash_von(const TestServer& s, const std::string& name) {
  auto con = s.db();
  auto z = con.eine("SELECT pw_hash FROM benutzer WHERE name = ?", {name});
  return z ? z->text("pw_hash") : "";
}

std::string schluessel_von(const TestServer& s) {
  auto con = s.db();
  auto z = con.eine("SELECT wert FROM einstellung WHERE schluessel = 'secret_key'");
  return z ? z->text("wert") : "";
}

httplib::Result anmelden_post(Browser& b, const std::string& name, const std::string& pw,
                              const std::string& weiter = "/") {
  return b.post("/login", {{"name", name}, {"passwort", pw}, {"weiter", weiter}});
}

const char* FALSCH = "Benutzername oder Passwort falsch.";

// The Location header exactly as the server sent it for a GET without cookies.
std::string roher_ort(int port, const std::string& pfad) {
  socket_t s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string antwort;
  // A failed connection leaves the answer empty, and the function then returns an empty string,
  // just as for an answer without the header.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // "Connection: close" makes the server end the connection after its answer. The loop below
    // reads until then, so it needs no Content-Length.
    std::string anfrage = "GET " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, anfrage.data(), anfrage.size(), OHNE_SIGPIPE);
    char buf[4096];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) antwort.append(buf, static_cast<size_t>(n));
  }
  sockel_schliessen(s);
  auto p = antwort.find("\r\nLocation: ");
  if (p == std::string::npos) return {};
  // 12 is the length of the text searched for: two for the line break and ten for "Location: ".
  // The value then runs up to the next line break.
  p += 12;
  return antwort.substr(p, antwort.find("\r\n", p) - p);
}

}  // namespace

TEST(Anmeldung, AndereGrossschreibungUndLeerzeichenUmDenNamen) {
  TestServer s;
  s.benutzer_anlegen("Buero", "geheim123", false);
  for (const char* eingabe : {"Buero", "bUERO", "  buero\t ", "BUERO "}) {
    // A new browser for each spelling, so a cookie from the round before cannot make a failed
    // sign-in look successful.
    auto b = s.browser();
    auto r = anmelden_post(b, eingabe, "geheim123");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302) << eingabe;
    // The session holds the stored spelling.
    EXPECT_EQ(sitzung_benutzer(b.cookies[SITZUNG_COOKIE]), "Buero") << eingabe;
    EXPECT_TRUE(ist_angemeldet(b));
  }
}

TEST(Anmeldung, PasswortWirdNichtGetrimmt) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  // In parallel, each failure waits out its own brake.
  std::vector<std::thread> t;
  // The three variants are a blank at the end, a blank in front and other capitals: what is
  // forgiven in the name is an error in the password.
  for (const char* pw : {"geheim123 ", " geheim123", "GEHEIM123"}) {
    // pw is captured by value because the loop variable changes while the threads run; s outlives
    // them because all are joined before the test ends.
    t.emplace_back([&s, pw] {
      auto b = s.browser();
      auto r = anmelden_post(b, "buero", pw);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403) << pw;
      EXPECT_EQ(b.cookies.count(SITZUNG_COOKIE), 0u);
    });
  }
  for (auto& x : t) x.join();
}

TEST(Anmeldung, UnbekannterNameUndFalschesPasswortSindNichtZuUnterscheiden) {
  TestServer s;
  {
    // A hash at full cost, as the program stores them.
    auto con = s.db();
    benutzer_speichern(con, "buero", "geheim123", false);
    con.commit();
  }
  // Returns status, page and duration together, so that the two attempts can be compared in
  // everything a visitor could observe. The duration covers the whole request, including the
  // brake.
  auto versuch = [&](const std::string& name, const std::string& pw) {
    auto b = s.browser();
    auto t = Uhr::now();
    auto r = anmelden_post(b, name, pw, "/ziel");
    double dauer = sekunden_seit(t);
    EXPECT_TRUE(r);
    EXPECT_EQ(b.cookies.count(SITZUNG_COOKIE), 0u);
    return std::make_tuple(r->status, r->body, dauer);
  };
  // The unknown name is tried with a password that is right for "buero", the known name with a
  // wrong one.
  auto [status1, body1, dauer1] = versuch("niemand", "geheim123");
  auto [status2, body2, dauer2] = versuch("buero", "falsch123");
  EXPECT_EQ(status1, 403);
  EXPECT_EQ(status2, 403);
  // The pages must be equal byte for byte; any difference would tell a visitor which names exist.
  EXPECT_EQ(body1, body2);
  EXPECT_NE(body1.find(FALSCH), std::string::npos);
  // The brake must also apply where there is no user to check, or a quick refusal would reveal
  // that the name is unknown.
  EXPECT_GE(dauer1, 1.0);
  EXPECT_GE(dauer2, 1.0);
  // The name field is empty again and the target is kept; the password is not echoed.
  EXPECT_NE(body2.find("name=\"name\" value=\"\""), std::string::npos);
  EXPECT_EQ(verstecktes_weiter(body2), "/ziel");
  EXPECT_EQ(body2.find("falsch123"), std::string::npos);
}

// While a failed sign-in is held by the brake, another browser's page is
// answered. The other request goes out only once the failed one has read
// the user and checked the password, so from then on it is in its brake: a
// server that answered one request at a time, or a brake that held up
// others, could answer nothing before it. The brake lasts one second; a
// machine too busy to answer a page within it gets further tries.
TEST(Anmeldung, BremseHaeltNurDieFehlgeschlageneAnfrageAuf) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  // The other browser signs in first, so that during the brake it needs a
  // single page only.
  auto andere = s.angemeldet("anna", "geheim456", false);
  std::mutex m;
  std::condition_variable cv;
  bool geprueft = false;
  // The observer is called from the thread that runs the statement, so the flag is set under the
  // mutex. The text matches the query that reads a user's password hash.
  SqlBeobachter beobachter([&](const std::string& sql) {
    if (sql.find("pw_hash FROM benutzer") == std::string::npos) return;
    std::lock_guard l(m);
    geprueft = true;
    cv.notify_all();
  });
  bool bewiesen = false;
  for (int versuch = 1; versuch <= 5 && !bewiesen; ++versuch) {
    SCOPED_TRACE("Versuch " + std::to_string(versuch));
    {
      std::lock_guard l(m);
      // Reset before the slow thread starts. A flag left over from the try before would release
      // the wait below at once, and the other request would go out too early.
      geprueft = false;
    }
    std::atomic<bool> fertig{false};
    int langsam_status = 0;
    double dauer = 0;
    std::thread langsam([&] {
      auto b = s.browser();
      auto t = Uhr::now();
      auto antwort = anmelden_post(b, "buero", "falsch");
      // A missing answer is kept as -1 and judged after the join, where the main thread can still
      // stop the test.
      langsam_status = antwort ? antwort->status : -1;
      dauer = sekunden_seit(t);
      fertig = true;
    });
    {
      std::unique_lock l(m);
      // The condition is checked before waiting, so a notification that came before this line is
      // not lost.
      cv.wait(l, [&] { return geprueft; });
    }
    auto r = andere.get("/passwort");
    // Read directly after the page has arrived and before the join. If the slow request is still
    // unfinished here, the page was answered during its brake. After the join the flag would be
    // true in every run.
    bool waehrend_der_bremse = !fertig;
    langsam.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The plain variables filled by the thread are read only after the join, which makes its
    // writes visible here.
    EXPECT_EQ(langsam_status, 403);
    EXPECT_GE(dauer, 1.0);
    // A try in which the page came too late is no failure: the loop repeats it, and the test fails
    // only if none of the five gives the proof.
    bewiesen = waehrend_der_bremse;
  }
  EXPECT_TRUE(bewiesen) << "die andere Seite kam erst nach dem Ende der Bremse";
}

TEST(Anmeldung, RueckkehrzielNurAufDiesemServer) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  struct Fall {
    std::string weiter, ziel;
  };
  // A target must start with a single slash. "//host" names another server, and browsers read "/\"
  // the same way; "evil" has no slash at all. Control characters are refused anywhere, while a
  // backslash further inside the path, as in "/a/\b", is kept.
  const std::vector<Fall> faelle = {
      {"//evil.example/x", "/"},
      {"/\\evil.example", "/"},
      {"http://host/", "/"},
      {"https://evil.example/", "/"},
      {"", "/"},
      {"evil", "/"},
      {"/a\x01" "b", "/"},
      {"/a\nb", "/"},
      {"/a\x7f", "/"},
      {"/a\xC2\x85" "b", "/"},  // U+0085, a C1 control character
      {"/", "/"},
      {"/mandant/1?x=1", "/mandant/1?x=1"},
      {"/a/\\b", "/a/\\b"},
  };
  for (const auto& f : faelle) {
    auto b = s.browser();
    auto r = anmelden_post(b, "buero", "geheim123", f.weiter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302) << f.weiter;
    EXPECT_EQ(r->get_header_value("Location"), f.ziel) << f.weiter;
    // The page keeps the checked value in its hidden field.
    auto g = b.get("/login?weiter=" + httplib::detail::encode_query_param(f.weiter));
    // The browser is already signed in at this point, and /login still shows its form.
    ASSERT_TRUE(g);
    EXPECT_EQ(verstecktes_weiter(g->body), f.ziel) << f.weiter;
  }
  // The query string wins over the form.
  auto b = s.browser();
  // The two targets differ, so the Location header tells which one was used; "%2F" is the encoded
  // slash.
  auto r = b.post("/login?weiter=%2Faus-der-adresse",
                  {{"name", "buero"}, {"passwort", "geheim123"}, {"weiter", "/aus-dem-formular"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/aus-der-adresse");
}

TEST(Anmeldung, GeschuetzteSeiteWirdNachDerAnmeldungWiederErreicht) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  auto b = s.browser();
  // cpp-httplib's client decodes Location, so the address is read raw.
  std::string login = roher_ort(s.port(), "/mandant/1?x=1");
  // Checked before use, because roher_ort gives an empty string when there was no redirect.
  ASSERT_TRUE(beginnt_mit(login, "/login?weiter=")) << login;
  auto seite = b.get(login);
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->status, 200);
  EXPECT_NE(seite->body.find("<title>Anmelden</title>"), std::string::npos);
  std::string weiter = verstecktes_weiter(seite->body);
  // The part "?x=1" comes back with the path: the address survives the way through the Location
  // header, the query string and the hidden field as a whole.
  EXPECT_EQ(weiter, "/mandant/1?x=1");
  auto r = anmelden_post(b, "buero", "geheim123", weiter);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/1?x=1");
}

TEST(Anmeldung, AnmeldeseiteZeigtIhreElemente) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  auto b = s.browser();
  auto r = b.get("/login");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The pieces are searched as exact text, so the order of attributes within a piece counts;
  // changing it in the template breaks this test though the page looks the same.
  for (const char* teil : {"<title>Anmelden</title>", "<h1>Anmelden</h1>", "action=\"/login\"",
                           "name=\"weiter\" value=\"/\"", "autocomplete=\"username\"", "autofocus",
                           "type=\"password\" id=\"passwort\" name=\"passwort\" required",
                           "autocomplete=\"current-password\"", ">Anmelden</button>",
                           "Passwort vergessen? Der Admin kann es unter „Einrichtung“ neu setzen."}) {
    EXPECT_NE(r->body.find(teil), std::string::npos) << teil;
  }
  // A page opened for the first time shows neither an error nor a success message.
  EXPECT_EQ(r->body.find("class=\"err\""), std::string::npos);
  EXPECT_EQ(r->body.find("card ok"), std::string::npos);
}

TEST(Anmeldung, AbmeldenNurPerPost) {
  TestServer s;
  auto b = s.angemeldet();
  // A GET must not sign out, since a link or a page loaded in advance could otherwise end the
  // session. The check after it proves that the session is still valid.
  auto r = b.get("/logout");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_NE(r->body.find("Nicht erlaubt"), std::string::npos);
  EXPECT_TRUE(ist_angemeldet(b));

  r = b.post("/logout", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  // The answer has to delete the cookie in the browser too, so the next request arrives without it
  // and is sent to the sign-in page with /passwort as its target.
  EXPECT_EQ(b.cookies.count(SITZUNG_COOKIE), 0u);
  r = b.get("/passwort");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_TRUE(beginnt_mit(r->get_header_value("Location"), "/login?weiter=/passwort"));
  // Signed out, a POST to /logout goes to the sign-in page without a target.
  r = b.post("/logout", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
}

TEST(Anmeldung, OhneBenutzerOderDatenbankZurEinrichtung) {
  {
    // This server has a database but no user yet. Both showing the form and sending it lead to the
    // setup, as nobody could sign in.
    TestServer s;
    auto b = s.browser();
    auto r = b.get("/login");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/einrichtung");
    r = anmelden_post(b, "admin", "geheim123");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/einrichtung");
  }
  {
    // With false the server starts without a database file.
    TestServer s(false);
    auto b = s.browser();
    auto r = b.get("/login");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/einrichtung");
    EXPECT_FALSE(r->has_header("Set-Cookie"));
    // Asking for the sign-in page must not create the database; that is left to the setup.
    EXPECT_FALSE(std::filesystem::exists(s.db_pfad()));
  }
}

TEST(Anmeldung, VeraendertesCookieMeldetNiemandenAn) {
  TestServer s;
  auto b = s.angemeldet("buero", "geheim123", false);
  const std::string echt = b.cookies.at(SITZUNG_COOKIE);
  // The unchanged cookie has to work first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(ist_angemeldet(b));
  const std::string zeichen = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
  for (size_t i = 0; i < echt.size(); ++i) {
    auto fremd = s.browser();
    std::string c = echt;
    // Takes the next character of the alphabet, so the cookie differs in exactly one place: "A"
    // becomes "B", and the final "." wraps round to "A". A character outside the alphabet also
    // becomes "A", because npos + 1 is 0.
    c[i] = zeichen[(zeichen.find(c[i]) + 1) % zeichen.size()];
    fremd.cookies[SITZUNG_COOKIE] = c;
    EXPECT_FALSE(ist_angemeldet(fremd)) << "Stelle " << i;
  }
  // A cookie made with the right key is the control case.
  auto nachgemacht = s.browser();
  // Server and test run in one process, so this call uses the key of the active database. If it
  // gives no value, the empty cookie fails the next check.
  nachgemacht.cookies[SITZUNG_COOKIE] = sitzung_wert("buero").value_or("");
  EXPECT_TRUE(ist_angemeldet(nachgemacht));
  nachgemacht.cookies[SITZUNG_COOKIE] = sitzung_kodieren("buero", std::string(64, '0'));
  EXPECT_FALSE(ist_angemeldet(nachgemacht));
}

TEST(Anmeldung, CookieEinerAnderenDatenbankGiltNicht) {
  TestServer s;
  auto b = s.angemeldet("buero", "geheim123", false);
  ASSERT_TRUE(ist_angemeldet(b));
  std::string erste = s.db_pfad();
  // A second database with the same user: only its own key counts there.
  std::string zweite = s.ordner() / "zweite.db";
  init_db(zweite);
  {
    auto con = db::Verbindung::oeffnen(zweite, true);
    // The hash is copied from the first database. Sessions are bound to the password as well, so
    // with a different hash the refusal below would not show that the key decides.
    con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, 0, 'x')",
                   {"buero", hash_von(s, "buero")});
    con.commit();
  }
  // The running server changes to the second database without a restart, and the next request must
  // already use its key.
  aktive_datenbank_setzen(zweite, "Standard (neben der exe)");
  EXPECT_FALSE(ist_angemeldet(b));
  auto b2 = s.browser();
  ASSERT_EQ(anmelden_post(b2, "buero", "geheim123")->status, 302);
  EXPECT_TRUE(ist_angemeldet(b2));
  aktive_datenbank_setzen(erste, "Standard (neben der exe)");
  // The reverse direction: a cookie issued under the second database is worthless under the first.
  EXPECT_FALSE(ist_angemeldet(b2));
  // The first browser's cookie was never replaced and counts again.
  EXPECT_TRUE(ist_angemeldet(b));
}

TEST(Anmeldung, GeloeschterBenutzerIstBeimNaechstenMalAbgemeldet) {
  TestServer s;
  auto b = s.angemeldet("buero", "geheim123", false);
  ASSERT_TRUE(ist_angemeldet(b));
  {
    auto con = s.db();
    // The row is deleted behind the server's back, so the next request can notice it only by
    // looking the user up again.
    con.ausfuehren("DELETE FROM benutzer WHERE name = 'buero'");
    con.commit();
  }
  s.benutzer_anlegen("jemand", "geheim123", true);  // so that no first-run setup is due
  auto r = b.get("/passwort");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_TRUE(beginnt_mit(r->get_header_value("Location"), "/login"));
}

TEST(Anmeldung, NeuerSchluesselNachVerlustDerZeileMeldetAlleAb) {
  TestServer s;
  auto b = s.angemeldet();
  std::string alt = schluessel_von(s);
  {
    auto con = s.db();
    con.ausfuehren("DELETE FROM einstellung WHERE schluessel = 'secret_key'");
    con.commit();
  }
  // This request does two things: it shows that the old cookie no longer counts, and it makes the
  // server create the new key. Reading the key before it would give an empty string.
  EXPECT_FALSE(ist_angemeldet(b));
  std::string neu = schluessel_von(s);
  EXPECT_EQ(neu.size(), 64u);
  EXPECT_NE(neu, alt);
}

TEST(Anmeldung, ParalleleErsteAnfragenNutzenEinenSchluessel) {
  TestServer s;
  s.benutzer_anlegen("buero", "geheim123", false);
  std::vector<std::thread> t;
  // The vector has its full size before the threads start and each thread writes its own element,
  // so no lock is needed. A failed sign-in leaves its element empty and is found below.
  std::vector<std::string> cookies(8);
  for (size_t i = 0; i < cookies.size(); ++i) {
    t.emplace_back([&, i] {
      auto b = s.browser();
      if (auto r = anmelden_post(b, "buero", "geheim123"); r && r->status == 302) cookies[i] = b.cookies[SITZUNG_COOKIE];
    });
  }
  for (auto& x : t) x.join();
  std::string key = schluessel_von(s);
  // If two requests had each made a key of their own, only one could be stored, and cookies made
  // with the other would name nobody here.
  for (const auto& c : cookies) EXPECT_EQ(sitzung_benutzer(c), "buero");
  auto con = s.db();
  EXPECT_EQ(con.abfragen("SELECT 1 FROM einstellung WHERE schluessel = 'secret_key'").size(), 1u);
}

// A wrong old password, an empty one or none at all: nothing changes, after
// the brake.
TEST(EigenesPasswort, FalschesAltesPasswortAendertNichts) {
  TestServer s;
  auto b = s.angemeldet("buero", "geheim123", false);
  std::string vorher = hash_von(s, "buero");
  struct Fall {
    const char* name;
    httplib::Params form;
  };
  // The new password is valid and repeated correctly in all cases, so the old one is the only
  // possible reason for refusal. "geheim124" differs from the right one in its last character.
  const std::vector<Fall> faelle = {
      {"falsch", {{"alt", "geheim124"}, {"neu", "neues-pass1"}, {"neu2", "neues-pass1"}}},
      {"leer", {{"alt", ""}, {"neu", "neues-pass1"}, {"neu2", "neues-pass1"}}},
      {"fehlt", {{"neu", "neues-pass1"}, {"neu2", "neues-pass1"}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // The brake of the sign-in applies here too; otherwise an open session could be used to try
    // out passwords quickly.
    auto t = Uhr::now();
    auto r = b.post("/passwort", f.form);
    double dauer = sekunden_seit(t);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("<div class=\"err\">Das bisherige Passwort ist falsch.</div>"), std::string::npos);
    EXPECT_EQ(hash_von(s, "buero"), vorher);
    EXPECT_GE(dauer, 1.0);
  }
  // Three failures in a row do not end the session.
  EXPECT_TRUE(ist_angemeldet(b));
}

TEST(EigenesPasswort, RegelnInIhrerReihenfolge) {
  TestServer s;
  auto b = s.angemeldet("buero", "geheim123", false);
  std::string vorher = hash_von(s, "buero");
  struct Fall {
    std::string neu, neu2, meldung;
  };
  // The old password is right in all cases, so the rules for the new one are reached. "kurz" and
  // "anders" break both rules and get the message about the length, which is therefore checked
  // first. Two empty fields are equal but still too short.
  const std::vector<Fall> faelle = {
      {"kurz", "anders", "Das Passwort muss mindestens 8 Zeichen lang sein."},
      {"", "", "Das Passwort muss mindestens 8 Zeichen lang sein."},
      {"langgenug1", "langgenug2", "Die beiden Passwörter stimmen nicht überein."},
  };
  for (const auto& f : faelle) {
    auto r = b.post("/passwort", {{"alt", "geheim123"}, {"neu", f.neu}, {"neu2", f.neu2}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("<div class=\"err\">" + f.meldung + "</div>"), std::string::npos) << f.neu;
    EXPECT_EQ(hash_von(s, "buero"), vorher);
  }
}

// The session is bound to the password: the browser that changed it stays
// signed in, the user's other browser is signed out and signs in anew.
TEST(EigenesPasswort, AendernMeldetAndereBrowserAbUndVerraetNichts) {
  TestServer s;
  // Capturing starts before the first sign-in, so whatever the server logs while passwords are
  // being sent is included.
  testing::internal::CaptureStderr();
  auto b = s.angemeldet("buero", "geheim123", false);
  auto zweiter = s.angemeldet("buero", "geheim123", false);
  std::vector<std::string> seiten;

  auto g = b.get("/passwort");
  ASSERT_TRUE(g);
  seiten.push_back(g->body);
  for (const char* teil : {"<title>Passwort ändern</title>", "href=\"/\">← Zum Verzeichnis</a>",
                           "Eigenes Passwort ändern", "class=\"card grid\"", "action=\"/passwort\"",
                           "Bisheriges Passwort", "Neues Passwort (mind. 8 Zeichen)", "Wiederholen",
                           "name=\"alt\" required autocomplete=\"current-password\"",
                           "name=\"neu\" required minlength=\"8\" autocomplete=\"new-password\"",
                           "name=\"neu2\" required minlength=\"8\" autocomplete=\"new-password\"", ">Ändern</button>"})
    EXPECT_NE(g->body.find(teil), std::string::npos) << teil;

  // The new password contains blanks and an umlaut, so it must pass the form encoding unchanged
  // for the hash to match below.
  auto r = b.post("/passwort", {{"alt", "geheim123"}, {"neu", "neues Passwort ä"}, {"neu2", "neues Passwort ä"}});
  ASSERT_TRUE(r);
  seiten.push_back(r->body);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<div class=\"card ok\">Passwort geändert.</div>"), std::string::npos);
  std::string hash = hash_von(s, "buero");
  EXPECT_TRUE(passwort_ok("neues Passwort ä", hash));
  EXPECT_EQ(teilen(hash, '$')[1], "310000");

  EXPECT_TRUE(ist_angemeldet(b));
  EXPECT_FALSE(ist_angemeldet(zweiter));
  EXPECT_EQ(anmelden_post(zweiter, "buero", "neues Passwort ä")->status, 302);
  EXPECT_TRUE(ist_angemeldet(zweiter));
  // The second browser's new sign-in does not push out the first one; both sessions are bound to
  // the same new password.
  EXPECT_TRUE(ist_angemeldet(b));
  auto neu = s.browser();
  auto alt_versuch = anmelden_post(neu, "buero", "geheim123");
  seiten.push_back(alt_versuch->body);
  EXPECT_EQ(alt_versuch->status, 403);
  EXPECT_EQ(anmelden_post(neu, "buero", "neues Passwort ä")->status, 302);

  std::string log = testing::internal::GetCapturedStderr();
  std::string key = schluessel_von(s);
  // The last part of the hash is searched on its own as well, so it is also found where it was
  // printed without the rest. The pages checked are the form, the answer to the change and the
  // refused sign-in.
  for (const auto& geheim : {std::string("geheim123"), std::string("neues Passwort ä"), hash, teilen(hash, '$')[3], key}) {
    EXPECT_EQ(log.find(geheim), std::string::npos);
    for (const auto& seite : seiten) EXPECT_EQ(seite.find(geheim), std::string::npos);
  }
}

TEST(Anmeldung, KopfzeileZeigtGespeichertenNamenUndAdminRechtAbDerNaechstenAnfrage) {
  TestServer s;
  auto b = s.angemeldet("Buero", "geheim123", false);
  {
    // Signed in with other capitals: the header still shows the stored spelling.
    auto b2 = s.browser();
    ASSERT_EQ(anmelden_post(b2, "BUERO", "geheim123")->status, 302);
    auto r = b2.get("/passwort");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("title=\"Eigenes Passwort ändern\">Buero</a>"), std::string::npos);
  }
  const std::string EINRICHTUNG = "href=\"/einrichtung\"";
  auto r = b.get("/passwort");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("action=\"/logout\""), std::string::npos);
  EXPECT_EQ(r->body.find(EINRICHTUNG), std::string::npos);
  {
    auto con = s.db();
    // The right is given directly in the database, without a new sign-in.
    con.ausfuehren("UPDATE benutzer SET admin = 1 WHERE name = 'Buero'");
    con.commit();
  }
  std::string cookie = b.cookies.at(SITZUNG_COOKIE);
  r = b.get("/passwort");
  ASSERT_TRUE(r);
  // The link appears with the same cookie, so the admin right is read at each request and not
  // stored in the session. Taking the right away needs no sign-out either.
  EXPECT_NE(r->body.find(EINRICHTUNG), std::string::npos);
  // The session itself was not touched.
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  EXPECT_EQ(b.cookies.at(SITZUNG_COOKIE), cookie);
  // Signed out, the page has no navigation at all.
  b.post("/logout", {});
  r = b.get("/login");
  ASSERT_TRUE(r);
  // The sign-out button stands for the navigation: a signed-in page has it, as checked above.
  EXPECT_EQ(r->body.find("action=\"/logout\""), std::string::npos);
}
