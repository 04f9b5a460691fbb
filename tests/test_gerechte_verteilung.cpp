// One computer never locks the office out: the real program file under
// attack from another loopback address (wrong sign-ins sent again, slow
// headers re-opened, idle kept-alive connections re-opened, with 600 and
// 2,000 connections) still serves a normal user on 127.0.0.1, with threads
// and memory bounded and back at rest afterwards; a terminal server's 60
// browsers behind one address are all served; every answer carries each of
// its headers once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "hilfe/angreifer.h"
#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "server/db.h"
#include "server/server.h"
#include "test_update_hilfe.h"
#include "users/passwort.h"

using namespace taverdo;
using namespace taverdo::test;

#ifndef _WIN32

namespace {

using Uhr = std::chrono::steady_clock;

// Under AddressSanitizer freed memory stays in its quarantine: the resident
// memory says nothing about the program's own there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SPEICHER_MESSBAR = false;
#else
constexpr bool SPEICHER_MESSBAR = true;
#endif

std::string cookie_von(const Browser& b) {
  std::string c;
  for (const auto& [name, wert] : b.cookies) c += (c.empty() ? "" : "; ") + name + "=" + wert;
  return c;
}

// Gives the administrator a password hash with the iteration count (each
// hash carries its own), before the program starts.
bool admin_hash_setzen(const std::string& db, int iterationen) {
  auto con = db::Verbindung::oeffnen(db, true);
  con.ausfuehren("UPDATE benutzer SET pw_hash = ? WHERE name = ?",
                 {passwort_hash(update::PASSWORT, "", iterationen), update::ADMIN});
  return true;
}

// The program on a free port with its administrator, started as delivered;
// the administrator's hash with the given iterations.
struct Programm {
  explicit Programm(int iterationen = PW_ITERATIONEN) : admin_iterationen(iterationen) {}
  int admin_iterationen;
  int port = freier_port();
  update::Installation inst{"[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n"};
  bool hash_gesetzt = admin_iterationen == PW_ITERATIONEN || admin_hash_setzen(inst.db(), admin_iterationen);
  LaufendesProgramm p{{}, update::saubere_umgebung(), inst.programm()};
};

// Waits until the process has at most the threads and memory, or the
// deadline passes; the state it ended with.
ProzessStand warten_auf_ruhe(long pid, long threads, long rss_kb) {
  ProzessStand s;
  for (auto bis = Uhr::now() + std::chrono::minutes(3); Uhr::now() < bis;) {
    s = prozess_stand(pid);
    if (s.threads <= threads && s.rss_kb <= rss_kb) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return s;
}

// A raw request and the answer's header block, read until the program
// closes the connection.
std::string roh(int port, const std::string& anfrage) {
  socket_t s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  std::string antwort;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    sockel_lesezeit(s, 60);
    send(s, anfrage.data(), anfrage.size(), OHNE_SIGPIPE);
    char puffer[4096];
    for (ssize_t n; (n = recv(s, puffer, sizeof puffer, 0)) > 0;)
      antwort.append(puffer, static_cast<size_t>(n));
  }
  sockel_schliessen(s);
  return antwort.substr(0, antwort.find("\r\n\r\n"));
}

}  // namespace

// While one address attacks with many connections, a normal user on
// another is served nearly always; the program's threads stay within the
// bound (a braked sign-in holds none) and its threads and memory return to
// rest once the attack ends.
TEST(GerechteVerteilung, EinRechnerSperrtDasBueroNichtAus) {
  if (!dateien_anheben(8192)) GTEST_SKIP() << "zu wenige Dateideskriptoren für 2.000 Verbindungen";
  struct Fall {
    Angriff art;
    int anzahl;
  };
  const std::vector<Fall> faelle = {
      {Angriff::anmeldungen, 600},      {Angriff::anmeldungen, 2000}, {Angriff::langsame_koepfe, 600},
      {Angriff::langsame_koepfe, 2000}, {Angriff::leerlauf, 600},     {Angriff::leerlauf, 2000},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(angriff_name(f.art)) + ", " + std::to_string(f.anzahl) + " Verbindungen");
    Programm prog;
    ASSERT_TRUE(prog.p.warten_auf_port(prog.port)) << prog.p.ausgabe();
    const long pid = prog.p.pid();
    Browser b = update::anmelden(prog.port);
    const std::string cookie = cookie_von(b);
    ASSERT_EQ(normaler_nutzer(prog.port, cookie, update::ADMIN, update::PASSWORT, 10).bedient, 10);
    const ProzessStand ruhe = prozess_stand(pid);
    ProzessStand hoechst;
    {
      Angreifer angreifer(prog.port, "127.0.0.2", f.art, f.anzahl);
      // Under way once every connection was opened and is connected (or
      // refused and opened anew); idle ones once they were closed and
      // opened again too.
      for (auto bis = Uhr::now() + std::chrono::minutes(3); Uhr::now() < bis;) {
        const bool offen =
            angreifer.geoeffnet() >= f.anzahl && angreifer.verbunden() >= std::min(f.anzahl, 900);
        if (offen && (f.art != Angriff::leerlauf || angreifer.geoeffnet() >= 2L * f.anzahl)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_GE(angreifer.geoeffnet(), f.anzahl) << "der Angriff kam nicht in Gang";
      if (f.art == Angriff::anmeldungen) {
        // The first burst of sign-ins is read on threads; once read, each
        // waits for its turn without one, while the attack goes on.
        long threads = 0;
        for (auto bis = Uhr::now() + std::chrono::minutes(3); Uhr::now() < bis;) {
          threads = prozess_stand(pid).threads;
          if (threads < 50) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(threads, 50) << "gebremste Anmeldungen halten keinen Thread";
      }
      Beobachter beobachter(pid);
      auto e = normaler_nutzer(prog.port, cookie, update::ADMIN, update::PASSWORT, 60);
      hoechst = beobachter.hoechst();
      EXPECT_GE(e.bedient * 100, e.gesamt * 95) << e.bedient << " von " << e.gesamt << " bedient";
      // Connection threads within the bound, a few for the program itself.
      EXPECT_LE(hoechst.threads, VERBINDUNGEN_MAX + 64 + 16);
      if (f.art == Angriff::anmeldungen) {
        // Each re-sent sign-in is read on a thread before it parks: on a
        // loaded machine some hundred of them are being read at a peak.
        // A braked sign-in that kept its thread would hold one per
        // connection of the attack (all of them, up to the bound).
        EXPECT_LT(hoechst.threads, std::min(f.anzahl / 2, 400)) << "gebremste Anmeldungen halten keinen Thread";
      }
      if (SPEICHER_MESSBAR) {
        EXPECT_LT(hoechst.rss_kb, ruhe.rss_kb + 256 * 1024);
      }
    }
    // The parking lot and the memory return keep their one thread each;
    // the memory of the connections goes back.
    const long rss_grenze = SPEICHER_MESSBAR ? ruhe.rss_kb + 24 * 1024 : LONG_MAX;
    const auto danach = warten_auf_ruhe(pid, ruhe.threads + 2, rss_grenze);
    EXPECT_LE(danach.threads, ruhe.threads + 2) << "in Ruhe vorher " << ruhe.threads;
    EXPECT_LE(danach.rss_kb, rss_grenze) << "in Ruhe vorher " << ruhe.rss_kb << " kB";
    EXPECT_EQ(normaler_nutzer(prog.port, cookie, update::ADMIN, update::PASSWORT, 10).bedient, 10);
  }
}

// A terminal server: 60 browsers behind one address sign in at the same
// moment (their checks take turns at the address's gate, parked without a
// thread) and then load pages over six connections each; alone on the
// server, every one of them is served.
TEST(GerechteVerteilung, TerminalserverWirdGanzBedient) {
  if (!dateien_anheben(4096)) GTEST_SKIP() << "zu wenige Dateideskriptoren";
  // The checks take turns, so the last answer comes after all 60 of them:
  // at the full count that took over two minutes on a loaded machine. A
  // quarter still keeps each check far longer than the sign-ins take to
  // arrive, so that they queue at the gate all the same.
  Programm prog(PW_ITERATIONEN / 4);
  ASSERT_TRUE(prog.p.warten_auf_port(prog.port)) << prog.p.ausgabe();
  const std::string host = "127.0.0.1:" + std::to_string(prog.port);
  auto client = [&] {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", prog.port);
    c->set_connection_timeout(static_cast<time_t>(WARTEFRIST), 0);
    c->set_read_timeout(static_cast<time_t>(WARTEFRIST), 0);
    c->set_write_timeout(static_cast<time_t>(WARTEFRIST), 0);
    c->set_socket_options([](socket_t s) { absender_binden(s, "127.0.0.3"); });
    return c;
  };
  constexpr int BROWSER = 60, JE_BROWSER = 6;
  std::vector<std::string> cookies(BROWSER);
  std::vector<int> angemeldet(BROWSER, 0);
  {
    std::vector<std::thread> t;
    for (int i = 0; i < BROWSER; ++i)
      t.emplace_back([&, i] {
        auto c = client();
        auto r = c->Post(
            "/login", {{"Origin", "http://" + host}},
            httplib::Params{{"name", update::ADMIN}, {"passwort", update::PASSWORT}, {"weiter", "/"}});
        if (!r || r->status != 302) return;
        auto set = r->get_header_value("Set-Cookie");
        cookies[i] = set.substr(0, set.find(';'));
        angemeldet[i] = 1;
      });
    for (auto& x : t) x.join();
  }
  int summe = 0;
  for (int a : angemeldet) summe += a;
  EXPECT_EQ(summe, BROWSER) << "angemeldet";

  // Each connection kept alive over three pages, all 360 at once.
  std::atomic<int> bedient{0};
  {
    std::vector<std::thread> t;
    for (int i = 0; i < BROWSER * JE_BROWSER; ++i)
      t.emplace_back([&, i] {
        auto c = client();
        c->set_keep_alive(true);
        for (int k = 0; k < 3; ++k) {
          auto r = c->Get("/", {{"Cookie", cookies[static_cast<size_t>(i / JE_BROWSER)]}});
          if (r && r->status == 200) ++bedient;
        }
      });
    for (auto& x : t) x.join();
  }
  EXPECT_EQ(bedient.load(), BROWSER * JE_BROWSER * 3);
}

// Every answer carries each of its headers once: a page, a redirect, a
// braked sign-in, the pages of the frame that end the connection, and an
// answer to a client that asked to close.
TEST(GerechteVerteilung, JedeAntwortTraegtIhreKoepfeEinmal) {
  Programm prog;
  ASSERT_TRUE(prog.p.warten_auf_port(prog.port)) << prog.p.ausgabe();
  const std::string host = "127.0.0.1:" + std::to_string(prog.port);
  const std::string form = "name=admin&passwort=falsch";
  struct Fall {
    const char* name;
    std::string anfrage;
    const char* status;
  };
  const std::vector<Fall> faelle = {
      {"Status, Verbindung bleibt", "GET /status HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 200 "},
      {"Status, Client schließt", "GET /status HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 "},
      {"Umleitung", "GET /mandant/1 HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 302 "},
      {"gebremste Anmeldung",
       "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form,
       "HTTP/1.1 403 "},
      {"Körper an GET",
       "GET /status HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
       "HTTP/1.1 200 "},
      {"zu groß",
       "POST /login HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 600000\r\n\r\n",
       "HTTP/1.1 413 "},
      {"ungültig", "GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const std::string kopf = roh(prog.port, f.anfrage);
    EXPECT_EQ(kopf.rfind(f.status, 0), 0u) << kopf;
    std::map<std::string, int> zahl;
    size_t p = kopf.find("\r\n");
    while (p != std::string::npos && p + 2 < kopf.size()) {
      const size_t ende = kopf.find("\r\n", p + 2);
      const std::string zeile =
          kopf.substr(p + 2, ende == std::string::npos ? std::string::npos : ende - p - 2);
      ++zahl[lower_ascii(zeile.substr(0, zeile.find(':')))];
      p = ende;
    }
    for (const auto& [name, n] : zahl) EXPECT_EQ(n, 1) << name << " in\n" << kopf;
    EXPECT_EQ(zahl.count("x-anwendung"), 1u) << kopf;
    EXPECT_EQ(zahl.count("x-instanz"), 1u) << kopf;
  }
}

#endif
