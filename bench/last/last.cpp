// Load benchmark of an office at full tilt: the real server in-process on a
// loopback port, a register of 1,000 and 10,000 activities (written by
// taverdo_bench --datenbank beside this program), and 50 signed-in clients
// for 60 seconds, each on its own kept-alive connection, each picking the
// next request from the office's mix after a short pause: company pages,
// editor views, saves of new and changed activities, "geprüft", history,
// the three annex pages, print views, CSV and XLSX exports. Printed per kind:
// count, p50/p99/max in ms and errors (no answer, or another status than a
// page's 200 or a save's redirect); then the requests per second, the share
// of the requests' time spent waiting for the write lock (in the program's
// writer queue and in SQLite's lock wait) and the write transactions per
// save. In the same process the server's counters can be read directly.
//
//   taverdo_last [--anzahl 1000,10000] [--clients 50] [--dauer 60] [--pause-ms 150]
//
// Run it in a private network namespace when ports 5000-5019 matter; it
// binds a free loopback port itself.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/plattform.h"
#include "programm/routen.h"
#include "register/katalog.h"
#include "server/db.h"
#include "server/pfade.h"
#include "server/server.h"

namespace fs = std::filesystem;
using namespace taverdo;
using Uhr = std::chrono::steady_clock;

namespace {

struct Art {
  const char* name;
  int gewicht;
  bool schreibt;
};

// The office's mix: mostly reading, a save in about every fourth request,
// now and then one of the long documents.
const Art ARTEN[] = {
    {"Unternehmensseite", 22, false},
    {"Editor", 14, false},
    {"Neu speichern", 6, true},
    {"Ändern speichern", 14, true},
    {"Geprüft", 6, true},
    {"Historie", 10, false},
    {"Anlagen", 14, false},
    {"Druckansicht", 6, false},
    {"CSV", 4, false},
    {"XLSX", 4, false},
};
constexpr size_t ARTEN_N = sizeof ARTEN / sizeof ARTEN[0];

struct Messung {
  std::vector<double> ms[ARTEN_N];
  int fehler[ARTEN_N] = {};
  std::map<std::string, int> fehlerarten;
};

double ms_seit(Uhr::time_point t) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - t).count();
}

double quantil(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

long rss_kb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char zeile[256];
  long kb = 0;
  while (std::fgets(zeile, sizeof zeile, f))
    if (std::sscanf(zeile, "VmRSS: %ld", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

std::vector<int> zahlen(const std::string& text) {
  std::vector<int> r;
  std::stringstream s(text);
  std::string t;
  while (std::getline(s, t, ',')) r.push_back(std::atoi(t.c_str()));
  return r;
}

// The fields of an activity as the editor form sends them.
httplib::Params formular(const std::map<std::string, std::string>& werte, const std::string& aenderung) {
  httplib::Params p;
  for (const auto& key : FIELD_KEYS) {
    auto it = werte.find(key);
    std::string w = it == werte.end() ? std::string() : it->second;
    if (key == "notizen") w = aenderung;
    p.emplace(key, w);
  }
  p.emplace("stand", "");
  return p;
}

struct Register {
  std::vector<std::int64_t> ids;
  std::vector<std::map<std::string, std::string>> zeilen;  // a sample for the saves
};

Register register_lesen(const std::string& pfad) {
  Register r;
  auto con = db::Verbindung::oeffnen(pfad, false);
  for (const auto& z : con.abfragen("SELECT id FROM verarbeitung ORDER BY id")) r.ids.push_back(z.zahl(0));
  for (const auto& z : con.abfragen("SELECT * FROM verarbeitung ORDER BY id LIMIT 200")) {
    std::map<std::string, std::string> w;
    for (size_t i = 0; i < z.groesse(); ++i) w[z.namen()[i]] = z.text(i);
    r.zeilen.push_back(std::move(w));
  }
  return r;
}

void client(int nr, int port, const Register& reg, Uhr::time_point ende, int pause_ms, Messung& m,
            std::atomic<long long>& neu_zaehler) {
  std::mt19937 zufall(static_cast<unsigned>(1000 + nr));
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_read_timeout(std::chrono::seconds(120));
  const std::string herkunft = "http://127.0.0.1:" + std::to_string(port);
  std::string cookie;
  {
    auto r = c.Post("/login", {{"Origin", herkunft}},
                    httplib::Params{{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", "/"}});
    if (!r || r->status != 302) {
      ++m.fehlerarten["Anmeldung"];
      return;
    }
    for (const auto& [k, v] : r->headers)
      if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
  }
  const httplib::Headers kopf{{"Cookie", cookie}, {"Accept-Encoding", "gzip"}};
  const httplib::Headers post_kopf{{"Cookie", cookie}, {"Origin", herkunft}, {"Accept-Encoding", "gzip"}};
  int summe = 0;
  for (const auto& a : ARTEN) summe += a.gewicht;
  std::uniform_int_distribution<int> pause(0, 2 * pause_ms);
  while (Uhr::now() < ende) {
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause(zufall)));
    int w = static_cast<int>(zufall() % static_cast<unsigned>(summe));
    size_t art = 0;
    while (w >= ARTEN[art].gewicht) w -= ARTEN[art++].gewicht;
    const std::int64_t vid = reg.ids[zufall() % reg.ids.size()];
    const std::string v = "/v/" + std::to_string(vid);
    const auto& muster = reg.zeilen[zufall() % reg.zeilen.size()];
    const auto t0 = Uhr::now();
    httplib::Result r = [&]() -> httplib::Result {
      switch (art) {
        case 0:
          return c.Get("/mandant/1", kopf);
        case 1:
          return c.Get(v + "/bearbeiten", kopf);
        case 2: {
          const std::string lfd = std::to_string(++neu_zaehler);
          auto f = formular(muster, "Neu angelegt unter Last " + lfd);
          f.erase("nr");
          f.emplace("nr", "L-" + lfd);
          return c.Post("/mandant/1/neu", post_kopf, f);
        }
        case 3:
          // A changed activity: the sample's texts under its own id.
          return c.Post("/v/" + muster.at("id") + "/bearbeiten", post_kopf,
                        formular(muster, "Geändert von Client " + std::to_string(nr)));
        case 4:
          return c.Post(v + "/geprueft", post_kopf, httplib::Params{});
        case 5:
          return c.Get(v + "/historie", kopf);
        case 6: {
          static const char* ANLAGEN[] = {"/toms", "/audits", "/av-vertraege"};
          return c.Get(ANLAGEN[zufall() % 3], kopf);
        }
        case 7:
          return c.Get("/mandant/1/druck", kopf);
        case 8:
          return c.Get("/mandant/1/export.csv", kopf);
        default:
          return c.Get("/mandant/1/export.xlsx", kopf);
      }
    }();
    const double ms = ms_seit(t0);
    const int erwartet = ARTEN[art].schreibt ? 302 : 200;
    if (!r) {
      ++m.fehler[art];
      ++m.fehlerarten[std::string(ARTEN[art].name) + ": keine Antwort (" + httplib::to_string(r.error()) +
                      ")"];
      c.stop();
    } else if (r->status != erwartet) {
      ++m.fehler[art];
      ++m.fehlerarten[std::string(ARTEN[art].name) + ": HTTP " + std::to_string(r->status)];
    }
    m.ms[art].push_back(ms);
  }
}

// One register size: the database, the server, the clients, the figures.
int messen(const std::string& bench_programm, int n, int clients, int dauer_s, int pause_ms) {
  fs::path ordner =
      fs::temp_directory_path() / ("taverdo-last-" + std::to_string(getpid()) + "-" + std::to_string(n));
  fs::create_directories(ordner);
  const std::string db_pfad = (ordner / "verzeichnis.db").string();
  const std::string befehl =
      "'" + bench_programm + "' --datenbank " + std::to_string(n) + " '" + db_pfad + "'";
  if (std::system(befehl.c_str()) != 0) {
    std::fprintf(stderr, "FEHLER: %s\n", befehl.c_str());
    return 1;
  }
  programmordner_festlegen(ordner.string());
  aktive_datenbank_setzen(db_pfad, "Benchmark");
  const Register reg = register_lesen(db_pfad);

  Router router = alle_routen();
  auto svr = server_bauen(router);
  const int port = svr->bind_to_any_port("127.0.0.1");
  std::thread lauf([&] { svr->listen_after_bind(); });
  while (!svr->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<Messung> messungen(static_cast<size_t>(clients));
  std::atomic<long long> neu_zaehler{0};
  const db::Wartezeiten vorher = db::wartezeiten();
  const auto beginn = Uhr::now();
  const auto ende = beginn + std::chrono::seconds(dauer_s);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back(
        [&, i] { client(i, port, reg, ende, pause_ms, messungen[static_cast<size_t>(i)], neu_zaehler); });
  for (auto& t : threads) t.join();
  const double sekunden = ms_seit(beginn) / 1000.0;
  const db::Wartezeiten nachher = db::wartezeiten();
  const long rss_last = rss_kb();
  // The server gives memory back half a second after its last request.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long rss_ruhe = rss_kb();
  svr->stop();
  lauf.join();

  Messung alle;
  for (auto& m : messungen) {
    for (size_t a = 0; a < ARTEN_N; ++a) {
      alle.ms[a].insert(alle.ms[a].end(), m.ms[a].begin(), m.ms[a].end());
      alle.fehler[a] += m.fehler[a];
    }
    for (const auto& [k, v] : m.fehlerarten) alle.fehlerarten[k] += v;
  }
  std::printf("== %d Verarbeitungen, %d Clients, %.0f s, Pause 0–%d ms\n", n, clients, sekunden,
              2 * pause_ms);
  std::printf("%-20s %7s %9s %9s %9s %7s\n", "Art", "Anzahl", "p50 ms", "p99 ms", "max ms", "Fehler");
  long long gesamt = 0, fehler = 0, saves = 0;
  double summe_ms = 0;
  std::vector<double> seiten, speichern;
  for (size_t a = 0; a < ARTEN_N; ++a) {
    auto& v = alle.ms[a];
    gesamt += static_cast<long long>(v.size());
    fehler += alle.fehler[a];
    if (ARTEN[a].schreibt) saves += static_cast<long long>(v.size());
    for (double x : v) summe_ms += x;
    (ARTEN[a].schreibt ? speichern : seiten)
        .insert((ARTEN[a].schreibt ? speichern : seiten).end(), v.begin(), v.end());
    const size_t anzahl = v.size();
    const double p50 = quantil(v, 0.5), p99 = quantil(v, 0.99), mx = v.empty() ? 0 : v.back();
    std::printf("%-20s %7zu %9.1f %9.1f %9.1f %7d\n", ARTEN[a].name, anzahl, p50, p99, mx, alle.fehler[a]);
  }
  const size_t ns = seiten.size(), nsp = speichern.size();
  const double s50 = quantil(seiten, 0.5), s99 = quantil(seiten, 0.99),
               smax = seiten.empty() ? 0 : seiten.back();
  const double w50 = quantil(speichern, 0.5), w99 = quantil(speichern, 0.99),
               wmax = speichern.empty() ? 0 : speichern.back();
  std::printf("%-20s %7zu %9.1f %9.1f %9.1f\n", "alle Seiten", ns, s50, s99, smax);
  std::printf("%-20s %7zu %9.1f %9.1f %9.1f\n", "alle Speichern", nsp, w50, w99, wmax);
  const double schlange_ms = static_cast<double>(nachher.schlange_ns - vorher.schlange_ns) / 1e6;
  const double sperre_ms = static_cast<double>(nachher.sperre_ns - vorher.sperre_ns) / 1e6;
  const long long transaktionen = nachher.schreibtransaktionen - vorher.schreibtransaktionen;
  std::printf(
      "%.0f Anfragen/s, %lld Fehler; Anteil der Anfragezeit beim Warten auf die Sperre: %.1f %% "
      "(Schreibschlange %.1f %%, SQLite-Sperre %.1f %%); Schreibtransaktionen je Speichern: %.2f\n",
      static_cast<double>(gesamt) / sekunden, fehler, 100.0 * (schlange_ms + sperre_ms) / summe_ms,
      100.0 * schlange_ms / summe_ms, 100.0 * sperre_ms / summe_ms,
      saves ? static_cast<double>(transaktionen) / static_cast<double>(saves) : 0.0);
  if (transaktionen > 0)
    std::printf(
        "Schreibrecht je Transaktion gehalten: %.1f ms, davon COMMIT %.1f ms, Warten auf Leser %.1f ms\n",
        static_cast<double>(nachher.gehalten_ns - vorher.gehalten_ns) / 1e6 /
            static_cast<double>(transaktionen),
        static_cast<double>(nachher.commit_ns - vorher.commit_ns) / 1e6 / static_cast<double>(transaktionen),
        static_cast<double>(nachher.sperre_schreiber_ns - vorher.sperre_schreiber_ns) / 1e6 /
            static_cast<double>(transaktionen));
  if (transaktionen > 0)
    std::printf(
        "BEGIN IMMEDIATE je Transaktion: %.1f ms\n",
        static_cast<double>(nachher.begin_ns - vorher.begin_ns) / 1e6 / static_cast<double>(transaktionen));
  std::printf("Speicher des Prozesses (Server und Clients): %ld kB am Ende der Last, %ld kB nach 3 s Ruhe\n",
              rss_last, rss_ruhe);
  for (const auto& [k, v] : alle.fehlerarten) std::printf("   Fehler %s: %d\n", k.c_str(), v);
  std::printf("\n");
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(ordner, ec);
  return fehler ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The heaps as the program sets them up.
  plattform::speicher_einrichten();
  std::vector<int> groessen{1000, 10000};
  int clients = 50, dauer = 60, pause_ms = 150;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string o = argv[i];
    if (o == "--anzahl")
      groessen = zahlen(argv[i + 1]);
    else if (o == "--clients")
      clients = std::atoi(argv[i + 1]);
    else if (o == "--dauer")
      dauer = std::atoi(argv[i + 1]);
    else if (o == "--pause-ms")
      pause_ms = std::atoi(argv[i + 1]);
  }
  const std::string bench = (fs::canonical("/proc/self/exe").parent_path() / "taverdo_bench").string();
  int status = 0;
  for (int n : groessen) {
    try {
      status = std::max(status, messen(bench, n, clients, dauer, pause_ms));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FEHLER: %s\n", e.what());
      status = 1;
    }
  }
  // Threads of the server (the memory return, connections still closing)
  // may outlive main: end without running the statics' destructors.
  std::fflush(stdout);
  std::_Exit(status);
}
