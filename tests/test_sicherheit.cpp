// Attacks from the office network or from a web page open in the server's
// browser, over real HTTP: a foreign page under a name that resolves to
// 127.0.0.1, cookies that outlive a password or a database, parallel
// password guesses, two administrators deleting each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "users/sitzung.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;

const std::string PW = "geheim123";

// A form post as a browser sends it from the page it shows under this host
// name (Origin equal to the Host, as under DNS rebinding).
httplib::Result post_als(Browser& b, const std::string& host, const std::string& pfad, const std::string& body) {
  return b.post_roh(pfad, body,
                    {{"Host", host}, {"Origin", "http://" + host}, {"Content-Type", "application/x-www-form-urlencoded"}});
}

// The first-run form for a free port (no restart follows).
std::string erst_formular(int port) {
  return "name=admin&passwort=" + PW + "&passwort2=" + PW + "&port=" + std::to_string(port) + "&netzwerk=1";
}

bool ist_angemeldet(Browser& b) {
  auto r = b.get("/passwort");
  return r && r->status == 200;
}

httplib::Result anmelden(Browser& b, const std::string& name, const std::string& pw) {
  return b.post("/login", {{"name", name}, {"passwort", pw}, {"weiter", "/"}});
}

// A sign-in attempt from the given loopback address (127.0.0.0/8 all
// reach this machine): the HTTP status of the answer, or -1.
int anmelden_von(const std::string& von, int port, const std::string& name, const std::string& pw) {
  socket_t s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in quelle{};
  quelle.sin_family = AF_INET;
  inet_pton(AF_INET, von.c_str(), &quelle.sin_addr);
  sockaddr_in ziel{};
  ziel.sin_family = AF_INET;
  ziel.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&quelle), sizeof quelle) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel) != 0) {
    sockel_schliessen(s);
    return -1;
  }
  std::string body = "name=" + name + "&passwort=" + pw + "&weiter=%2F";
  std::string anfrage = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  send(s, anfrage.data(), anfrage.size(), OHNE_SIGPIPE);
  std::string antwort;
  char puffer[4096];
  for (ssize_t n; (n = recv(s, puffer, sizeof puffer, 0)) > 0;) antwort.append(puffer, static_cast<size_t>(n));
  sockel_schliessen(s);
  if (antwort.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::stoi(antwort.substr(9, 3));
}

}  // namespace

// First-run setup, the file dialog, restart and stop and the autostart
// under a foreign Host name from this very machine: 403, nothing changes.
// Under every name of this machine the same posts pass the check.
TEST(HostPruefung, FremderNameAmServerWirdAbgewiesen) {
  TestServer s(false);
  const std::string port = std::to_string(s.port());
  auto b = s.browser();
  for (const std::string& host : std::vector<std::string>{"angreifer.example:" + port, "angreifer.example", "127.0.0.1.nip.io:" + port,
                                 "localhost.angreifer.example:" + port, "[::2]:" + port}) {
    SCOPED_TRACE(host);
    auto r = post_als(b, host, "/einrichtung/erst", erst_formular(freier_port()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_NE(r->body.find("Zugriff verweigert"), std::string::npos);
    EXPECT_FALSE(fs::exists(STANDARD_DB()));
    EXPECT_FALSE(fs::exists(CONFIG_PATH()));
    r = post_als(b, host, "/einrichtung/dialog", "art=neu&pfad=");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    // The page itself does not offer the form under that name either.
    r = b.get("/einrichtung", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.find("action=\"/einrichtung/erst\""), std::string::npos);
  }
  // Every name of this machine, with and without port, in any case.
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "LOCALHOST:" + port, "localhost", "[::1]:" + port,
                                 plattform::rechnername() + ":" + port}) {
    SCOPED_TRACE(host);
    auto r = b.get("/einrichtung", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("action=\"/einrichtung/erst\""), std::string::npos);
  }
  auto r = post_als(b, "LocalHost:" + port, "/einrichtung/erst", erst_formular(freier_port()));
  ASSERT_TRUE(r);
  // Set up and signed in: to the start page.
  EXPECT_EQ(r->status, 302) << r->body;
  EXPECT_EQ(r->get_header_value("Location"), "/");

  // Signed in, the actions on the server machine refuse a foreign name too
  // (the page's own refusal would be the same status, but nothing runs).
  auto admin = s.browser();
  ASSERT_EQ(anmelden(admin, "admin", PW)->status, 302);
  for (const auto& [pfad, body] : std::vector<std::pair<std::string, std::string>>{
           {"/einrichtung/programm", "aktion=beenden"}, {"/einrichtung/autostart", "aktion=einrichten"}}) {
    SCOPED_TRACE(pfad);
    r = post_als(admin, "angreifer.example:" + port, pfad, body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_NE(r->body.find("Zugriff verweigert"), std::string::npos);
    EXPECT_EQ(r->body.find("Programm beendet"), std::string::npos);
  }
}

// A copied cookie dies with the password it was made under, with the user
// it named (created again under the same name) and with the database file
// (a copy carries the same session key); signing in again works.
TEST(SitzungsBindung, PasswortBenutzerUndDatenbankdatei) {
  TestServer s;
  s.benutzer_anlegen("admin", PW, true);
  auto admin = s.angemeldet("admin", PW, true);
  auto b = s.angemeldet("buero", PW, false);
  Browser kopie = s.browser();
  kopie.cookies = b.cookies;
  ASSERT_TRUE(ist_angemeldet(kopie));

  // The administrator sets a new password: every browser of the user is out.
  auto r = admin.post("/einrichtung/benutzer", {{"name", "buero"}, {"passwort", "anderes123"}, {"passwort2", "anderes123"}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(ist_angemeldet(b));
  EXPECT_FALSE(ist_angemeldet(kopie));
  ASSERT_EQ(anmelden(b, "buero", "anderes123")->status, 302);
  EXPECT_TRUE(ist_angemeldet(b));
  // The administrator who reset the own password stays signed in.
  r = admin.post("/einrichtung/benutzer", {{"name", "ADMIN"}, {"passwort", "neuadmin1"}, {"passwort2", "neuadmin1"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(ist_angemeldet(admin));

  // Deleted and created anew under the same name and password.
  kopie.cookies = b.cookies;
  r = admin.post("/einrichtung/benutzer", {{"aktion", "loeschen"}, {"name", "buero"}});
  ASSERT_TRUE(r);
  r = admin.post("/einrichtung/benutzer", {{"name", "buero"}, {"passwort", "anderes123"}, {"passwort2", "anderes123"}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(ist_angemeldet(kopie));
  ASSERT_EQ(anmelden(b, "buero", "anderes123")->status, 302);

  // A copy of the database file (a backup): same key, same hashes, but
  // another file; everybody signs in anew there.
  const std::string kopie_db = s.ordner() / "sicherung.db";
  {
    auto con = s.db();
    con.skript("VACUUM INTO '" + kopie_db + "'");
  }
  const std::string original = DB_PATH();
  aktive_datenbank_setzen(kopie_db, "Standard (neben der exe)");
  EXPECT_FALSE(ist_angemeldet(b));
  EXPECT_FALSE(ist_angemeldet(admin));
  Browser dort = s.browser();
  ASSERT_EQ(anmelden(dort, "buero", "anderes123")->status, 302);
  EXPECT_TRUE(ist_angemeldet(dort));
  aktive_datenbank_setzen(original, "Standard (neben der exe)");
  EXPECT_FALSE(ist_angemeldet(dort));
  EXPECT_TRUE(ist_angemeldet(b));
}

// Parallel wrong passwords from one address get one answer per second,
// whatever their number; a wrong password from another address meanwhile
// is not held up behind them.
TEST(Anmeldebremse, ProAdresseGemeinsam) {
  TestServer s;
  s.benutzer_anlegen("buero", PW, false);
  constexpr int N = 5;
  std::vector<std::thread> t;
  std::vector<double> fertig(N);
  std::vector<int> status(N);
  std::atomic<int> beantwortet{0};
  const auto start = Uhr::now();
  for (int i = 0; i < N; ++i) {
    t.emplace_back([&, i] {
      status[i] = anmelden_von("127.0.0.1", s.port(), "buero", "falsch" + std::to_string(i));
      fertig[i] = std::chrono::duration<double>(Uhr::now() - start).count();
      ++beantwortet;
    });
  }
  // Once the first guess is answered, the others are still queued.
  while (beantwortet == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int anders = anmelden_von("127.0.0.2", s.port(), "buero", "falsch");
  const double anders_fertig = std::chrono::duration<double>(Uhr::now() - start).count();
  for (auto& x : t) x.join();
  EXPECT_EQ(anders, 403);
  double letzte = 0;
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(status[i], 403);
    letzte = std::max(letzte, fertig[i]);
  }
  EXPECT_GE(letzte, N * 1.0);
  EXPECT_LT(anders_fertig, letzte);
  // The right password still works afterwards.
  EXPECT_EQ(anmelden_von("127.0.0.1", s.port(), "buero", PW), 302);
}

// Two administrators deleting each other at the same moment: one of them
// always remains, and the one who lost is refused.
TEST(Benutzerverwaltung, GegenseitigesLoeschenLaesstEinenAdmin) {
  TestServer s;
  for (int runde = 0; runde < 8; ++runde) {
    SCOPED_TRACE(runde);
    {
      auto con = s.db();
      con.ausfuehren("DELETE FROM benutzer");
      con.commit();
    }
    auto anna = s.angemeldet("anna", PW, true);
    auto bert = s.angemeldet("bert", PW, true);
    std::atomic<int> bereit{0};
    int sa = 0, sb = 0;
    auto loeschen = [&](Browser& wer, const std::string& wen, int& st) {
      ++bereit;
      while (bereit < 2) std::this_thread::yield();
      auto r = wer.post("/einrichtung/benutzer", {{"aktion", "loeschen"}, {"name", wen}});
      st = r ? r->status : -1;
    };
    std::thread ta([&] { loeschen(anna, "bert", sa); });
    std::thread tb([&] { loeschen(bert, "anna", sb); });
    ta.join();
    tb.join();
    auto con = s.db();
    auto admins = con.abfragen("SELECT name FROM benutzer WHERE admin = 1");
    EXPECT_EQ(admins.size(), 1u);
    // Exactly one delete went through; the other was refused (403, or
    // the sign-in page when its user was already gone).
    EXPECT_EQ((sa == 200) + (sb == 200), 1) << sa << " " << sb;
  }
}
