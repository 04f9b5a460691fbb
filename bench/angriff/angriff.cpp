// Measures the fair share of the real program file: for each attack from
// 127.0.0.2 (wrong sign-ins sent again, slow headers re-opened, idle
// kept-alive connections re-opened) with 600 and 2,000 connections, a
// normal user on 127.0.0.1 makes 200 requests; printed are the share
// served, the p50 and p99 of the served ones, the program's highest threads
// and resident memory during the attack and both once it has ended; last a
// terminal server's 60 browsers with six connections each. Run it inside a
// private network namespace, from the repository:
//
//   unshare -n sh -c 'ip link set lo up; build/taverdo_angriff build/taverdo'
//
// ANFRAGEN=50 makes fewer requests per attack.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "../../tests/hilfe/angreifer.h"

using namespace taverdo::test;
namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr int PORT = 5000;
const std::string ADMIN = "admin";
const std::string PASSWORT = "geheim123";

struct Lauf {
  fs::path ordner;
  pid_t pid = -1;
  ~Lauf() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(ordner, ec);
  }
};

// The program copied into a fresh folder with its administrator, started.
std::unique_ptr<Lauf> starten(const std::string& programm) {
  auto l = std::make_unique<Lauf>();
  char muster[] = "/tmp/taverdo-angriff-XXXXXX";
  l->ordner = mkdtemp(muster);
  fs::copy_file(programm, l->ordner / "taverdo");
  // An empty file where the database goes: the console command makes it.
  std::ofstream(l->ordner / "verzeichnis.db");
  const std::string befehl = (l->ordner / "taverdo").string() + " --admin-passwort >/dev/null 2>&1";
  FILE* f = popen(befehl.c_str(), "w");
  std::fprintf(f, "%s\n%s\n%s\n", ADMIN.c_str(), PASSWORT.c_str(), PASSWORT.c_str());
  if (pclose(f) != 0) throw std::runtime_error("--admin-passwort");
  std::ofstream(l->ordner / "verzeichnis.ini") << "[server]\nnetzwerk = nein\nport = " << PORT << "\n";
  std::fflush(stdout);
  l->pid = fork();
  if (l->pid == 0) {
    setenv("VVZ_NO_BROWSER", "1", 1);
    freopen("/dev/null", "w", stdout);
    const std::string p = (l->ordner / "taverdo").string();
    execl(p.c_str(), p.c_str(), nullptr);
    _exit(127);
  }
  for (int i = 0; i < 200; ++i) {
    httplib::Client c("127.0.0.1", PORT);
    if (auto r = c.Get("/status"); r && r->status == 200) return l;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("das Programm antwortet nicht");
}

std::string anmelden() {
  httplib::Client c("127.0.0.1", PORT);
  auto r = c.Post("/login", {{"Origin", "http://127.0.0.1:" + std::to_string(PORT)}},
                  httplib::Params{{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung");
  auto s = r->get_header_value("Set-Cookie");
  return s.substr(0, s.find(';'));
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

void ruhe_abwarten(long pid, const ProzessStand& ruhe, ProzessStand& danach, double& sekunden) {
  const auto t = Uhr::now();
  for (auto bis = t + std::chrono::minutes(2); Uhr::now() < bis;) {
    danach = prozess_stand(pid);
    if (danach.threads <= ruhe.threads + 2 && danach.rss_kb <= ruhe.rss_kb + 4096) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sekunden = std::chrono::duration<double>(Uhr::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Aufruf: taverdo_angriff PROGRAMMDATEI\n";
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (!dateien_anheben(8192)) {
    std::cerr << "zu wenige Dateideskriptoren\n";
    return 1;
  }
  const int anfragen = std::getenv("ANFRAGEN") ? std::atoi(std::getenv("ANFRAGEN")) : 200;
  std::printf("%-22s %6s  %9s %8s %8s  %9s %9s  %9s %9s %8s\n", "Angriff", "Verb.", "bedient", "p50 s",
              "p99 s", "Threads", "RSS MB", "Thr. dan.", "RSS dan.", "Ruhe s");
  for (Angriff art : {Angriff::anmeldungen, Angriff::langsame_koepfe, Angriff::leerlauf}) {
    for (int anzahl : {600, 2000}) {
      auto lauf = starten(argv[1]);
      const std::string cookie = anmelden();
      normaler_nutzer(PORT, cookie, ADMIN, PASSWORT, 10);
      const ProzessStand ruhe = prozess_stand(lauf->pid);
      Nutzergebnis e;
      ProzessStand hoechst;
      {
        Angreifer a(PORT, "127.0.0.2", art, anzahl);
        for (auto bis = Uhr::now() + std::chrono::minutes(3); Uhr::now() < bis;) {
          const bool offen = a.geoeffnet() >= anzahl && a.verbunden() >= std::min(anzahl, 900);
          if (offen && (art != Angriff::leerlauf || a.geoeffnet() >= 2L * anzahl)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The first burst of sign-ins is read on threads; then they wait
        // without one.
        for (auto bis = Uhr::now() + std::chrono::minutes(3);
             art == Angriff::anmeldungen && Uhr::now() < bis && prozess_stand(lauf->pid).threads >= 50;)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Beobachter beobachter(lauf->pid);
        e = normaler_nutzer(PORT, cookie, ADMIN, PASSWORT, anfragen);
        hoechst = beobachter.hoechst();
      }
      ProzessStand danach;
      double sekunden = 0;
      ruhe_abwarten(lauf->pid, ruhe, danach, sekunden);
      std::vector<double> s = e.sekunden;
      std::sort(s.begin(), s.end());
      const double p50 = s.empty() ? -1 : s[s.size() / 2];
      std::printf("%-22s %6d  %4d/%-4d %8.3f %8.3f  %9ld %9.1f  %9ld %9.1f %8.1f\n", angriff_name(art),
                  anzahl, e.bedient, e.gesamt, p50, e.p99(), hoechst.threads, mb(hoechst.rss_kb),
                  danach.threads, mb(danach.rss_kb), sekunden);
      std::printf("%-22s %6s  %9s %8s %8s  %9ld %9.1f  (in Ruhe vor dem Angriff)\n", "", "", "", "", "",
                  ruhe.threads, mb(ruhe.rss_kb));
      std::fflush(stdout);
    }
  }

  // The terminal server: 60 browsers sign in at once from one address, then
  // 360 connections load three pages each.
  auto lauf = starten(argv[1]);
  const auto t = Uhr::now();
  auto client = [] {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", PORT);
    c->set_read_timeout(120, 0);
    c->set_socket_options([](socket_t s) { absender_binden(s, "127.0.0.3"); });
    return c;
  };
  std::vector<std::string> cookies(60);
  std::atomic<int> angemeldet{0}, bedient{0};
  {
    std::vector<std::thread> th;
    for (int i = 0; i < 60; ++i)
      th.emplace_back([&, i] {
        auto r = client()->Post("/login", {{"Origin", "http://127.0.0.1:" + std::to_string(PORT)}},
                                httplib::Params{{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
        if (!r || r->status != 302) return;
        auto s = r->get_header_value("Set-Cookie");
        cookies[static_cast<size_t>(i)] = s.substr(0, s.find(';'));
        ++angemeldet;
      });
    for (auto& x : th) x.join();
  }
  const double anmeldung_s = std::chrono::duration<double>(Uhr::now() - t).count();
  ProzessStand hoechst;
  const auto t2 = Uhr::now();
  {
    Beobachter beobachter(lauf->pid);
    std::vector<std::thread> th;
    for (int i = 0; i < 360; ++i)
      th.emplace_back([&, i] {
        auto c = client();
        c->set_keep_alive(true);
        for (int k = 0; k < 3; ++k)
          if (auto r = c->Get("/", {{"Cookie", cookies[static_cast<size_t>(i / 6)]}}); r && r->status == 200)
            ++bedient;
      });
    for (auto& x : th) x.join();
    hoechst = beobachter.hoechst();
  }
  const double seiten_s = std::chrono::duration<double>(Uhr::now() - t2).count();
  std::printf(
      "\nTerminalserver: %d/60 angemeldet in %.1f s (nacheinander am Tor der Adresse), %d/1080 Seiten über "
      "360 "
      "Verbindungen in %.1f s; höchstens %ld Threads, %.1f MB\n",
      angemeldet.load(), anmeldung_s, bedient.load(), seiten_s, hoechst.threads, mb(hoechst.rss_kb));
  return 0;
}
