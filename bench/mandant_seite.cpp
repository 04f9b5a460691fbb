// Benchmark of the two long pages, the company page and the print view, for
// registers of 100, 1,000 and 10,000 realistic activities (contracts, TOMs,
// audits) in a temporary database, with the real server in-process on a
// loopback port and a signed-in keep-alive client. Printed in one run, per
// size: the program's time per page (with gzip as browsers ask, and
// uncompressed), two floors (SQLite reading the same rows in one query, and
// reading them the program's way: ids first, then rows by rowid), each plus
// sending a buffer of the same size over loopback from a bare socket
// server, the ratios, and the peak memory of one request (the program's heap and
// SQLite's) next to the size of its page; then /status and the editor's
// check route (a POST of one activity's form) on a kept-alive connection.
//
// With "--sicherung" it measures the copies of the register instead
// (bench/sicherung.cpp). With "--datenbank N PFAD" it only writes such a register (and the user
// admin / geheim123) into PFAD, for measurements from outside with wrk;
// "--boden PFAD" prints both SQLite floors of such a register and "--roh
// PORT BYTES" serves the bare answer there (bench/aussen.sh).
#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/datum.h"
#include "platform/zeit.h"
#include "programm/routen.h"
#include "register/datensatz.h"
#include "register/katalog.h"
#include "register/starter_daten.h"
#include "server/db.h"
#include "server/kompression.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/schema.h"
#include "server/server.h"
#include "users/passwort.h"

// Heap accounting for the peak of one request: every operator new of the
// process is counted here; SQLite's own allocations (page cache, sorter)
// come from its memory statistics and are printed beside.
namespace {
std::atomic<long long> belegt{0}, spitze{0};
void zaehlen(void* p) {
  long long n = belegt += static_cast<long long>(malloc_usable_size(p));
  long long s = spitze.load();
  while (n > s && !spitze.compare_exchange_weak(s, n)) {
  }
}
}  // namespace
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  zaehlen(p);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (!p) return;
  belegt -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace fs = std::filesystem;
using namespace taverdo;
using Uhr = std::chrono::steady_clock;

namespace {

volatile size_t senke = 0;

double ms_seit(Uhr::time_point t0) { return std::chrono::duration<double, std::milli>(Uhr::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median time of f in ms over n runs after one warm-up.
double messen(int n, const std::function<void()>& f) {
  f();
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    auto t0 = Uhr::now();
    f();
    t.push_back(ms_seit(t0));
  }
  return median(t);
}

// The examples' texts, varied per activity, with some fields left blank or
// set so that the gap rules fire for a realistic share of the register.
void register_fuellen(db::Verbindung& con, std::int64_t mid, int anzahl) {
  std::mt19937 zufall(4711);
  const Tag h = heute();
  auto tag = [&](long long versatz) { return iso_tag(tag_aus_tagen(tage_seit_epoche(h) + versatz)); };
  const char* STATUS[] = {"Aktiv", "Aktiv", "Aktiv", "Entwurf", "Archiviert"};
  std::vector<std::int64_t> vertraege;
  for (int k = 0; k < 12; ++k) {
    con.ausfuehren(
        "INSERT INTO avv (mandant_id, dienstleister, leistung, vertrag_vom, status, created) VALUES (?, ?, "
        "?, ?, ?, ?)",
        {static_cast<long long>(mid), "Dienstleister " + std::to_string(k) + " GmbH, Wien",
         "Hosting, Wartung und Fernwartung", tag(-400 + k), k % 4 == 3 ? "Gekündigt" : "Aktiv", now_iso()});
    vertraege.push_back(con.letzte_id());
  }
  std::string spalten = "mandant_id, updated";
  std::string fragen = "?, ?";
  for (const auto& key : FIELD_KEYS) {
    spalten += ", " + key;
    fragen += ", ?";
  }
  const std::string sql = "INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")";
  for (int i = 0; i < anzahl; ++i) {
    Datensatz d = starter_datensatz(size_t(i) % STARTER.size());
    d["bezeichnung"] += " – Standort " + std::to_string(i / 4 + 1);
    d["nr"] = i % 97 == 5
                  ? std::string("")
                  : "V-" + std::string(i + 1 < 100 ? (i + 1 < 10 ? "00" : "0") : "") + std::to_string(i + 1);
    d["status"] = STATUS[zufall() % 5];
    int p = int(zufall() % 10);
    d["letzte_pruefung"] = p < 6 ? tag(-int(zufall() % 300)) : p < 8 ? tag(-400 - int(zufall() % 300)) : "";
    if (zufall() % 3) d["notizen"] = "Mit der Geschäftsführung abgestimmt am " + deutsch(tag(-30)) + ".";
    if (zufall() % 6 == 0) d["zweck"] = "";
    if (zufall() % 8 == 0) d["loeschfrist"] = "  ";
    if (zufall() % 5 == 0) d["toms"] = "Siehe allgemeine TOMs (Anhang)";
    if (zufall() % 4 == 0) d["dsfa"] = "Nein";
    std::vector<db::Param> params{static_cast<long long>(mid), now_iso()};
    for (const auto& key : FIELD_KEYS) params.emplace_back(wert(d, key));
    con.ausfuehren(sql, params);
    auto vid = con.letzte_id();
    // Most activities that name a processor are covered by one or two contracts.
    if (zufall() % 10 < 7) {
      con.ausfuehren(
          "INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
          {static_cast<long long>(vertraege[zufall() % vertraege.size()]), static_cast<long long>(vid)});
      if (zufall() % 3 == 0)
        con.ausfuehren(
            "INSERT OR IGNORE INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
            {static_cast<long long>(vertraege[zufall() % vertraege.size()]), static_cast<long long>(vid)});
    }
  }
  con.ausfuehren("INSERT INTO tom (mandant_id, daten, updated) VALUES (?, ?, ?)",
                 {static_cast<long long>(mid),
                  R"({"auswahl": ["Zutrittskontrolle", "Backups"], "ergaenzung": {}})", now_iso()});
  for (int k = 0; k < 6; ++k)
    con.ausfuehren(
        "INSERT INTO audit (mandant_id, datum, art, pruefer, umfang, ergebnis, massnahmen, created) VALUES (?, ?, "
        "'intern', 'Datenschutzkoordination', 'Verzeichnis, TOMs und AV-Verträge', 'ohne Feststellungen', "
        "'Schulung der neuen Mitarbeiter', ?)",
        {static_cast<long long>(mid), tag(-100 - 365 * k), now_iso()});
}


// A bare HTTP server on loopback that answers every request on a kept-alive
// connection with the same prepared bytes: the floor of sending a page.
class RohServer {
 public:
  explicit RohServer(int port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int ja = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(fd_, 16))
      throw std::runtime_error("RohServer: bind/listen");
    socklen_t l = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { laufen(); });
  }
  ~RohServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  // The body every answer carries from now on.
  void koerper(size_t groesse, bool gzip) {
    std::string k = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                    std::to_string(groesse) + "\r\n" + (gzip ? "Content-Encoding: identity\r\n" : "") + "\r\n";
    std::string a = k + std::string(groesse, 'x');
    std::atomic_store(&antwort_, std::make_shared<const std::string>(std::move(a)));
  }

 private:
  void laufen() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      int ja = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &ja, sizeof ja);
      std::thread([this, c] {
        std::string puffer;
        char b[4096];
        for (;;) {
          ssize_t n = recv(c, b, sizeof b, 0);
          if (n <= 0) break;
          puffer.append(b, size_t(n));
          size_t e;
          while ((e = puffer.find("\r\n\r\n")) != std::string::npos) {
            puffer.erase(0, e + 4);
            auto a = std::atomic_load(&antwort_);
            size_t weg = 0;
            while (weg < a->size()) {
              ssize_t w = send(c, a->data() + weg, a->size() - weg, MSG_NOSIGNAL);
              if (w <= 0) break;
              weg += size_t(w);
            }
          }
        }
        close(c);
      }).detach();
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::shared_ptr<const std::string> antwort_ = std::make_shared<const std::string>();
};

// One register of n activities in a fresh folder, made the active database.
void datenbank_anlegen(const std::string& pfad, int n) {
  init_db(pfad);
  auto con = db::Verbindung::oeffnen(pfad, true);
  con.ausfuehren(
      "INSERT INTO mandant (name, rolle, anschrift, kontakt, created) VALUES ('Tischlerei Gruber GmbH', "
      "'Verantwortlicher', 'Hauptstraße 1, 1010 Wien', 'Maria Gruber, office@gruber.at', ?)",
      {now_iso()});
  con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES ('admin', ?, 1, ?)",
                 {passwort_hash("geheim123", "", 1000), now_iso()});
  register_fuellen(con, 1, n);
  con.commit();
}

// Floor 1: SQLite stepping through the rows in the page's order as one
// query (with its sort), every column's text touched, on a new connection.
double boden_sqlite(int n) {
  const std::string sql = "SELECT * FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id";
  return messen(n, [&] {
    auto neu = db::Verbindung::oeffnen(DB_PATH(), true);
    size_t s = 0;
    int spalten = 0;
    neu.zeilenweise(
        sql, {1}, [&](const std::vector<std::string>& namen) { spalten = int(namen.size()); },
        [&](const db::Textzeile& z) {
          for (int i = 0; i < spalten; ++i) s += z.text(i).size();
        });
    senke = s;
  });
}

// Floor 2: the rows read the way the program reads them (the ids in
// order first, then the rows by rowid in pieces of 128 through json_each),
// every column's text touched and nothing else done, on a new connection.
double boden_ids(int n) {
  return messen(n, [&] {
    auto neu = db::Verbindung::oeffnen(DB_PATH(), true);
    std::vector<long long> ids;
    neu.zeilenweise(
        "SELECT id FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id", {1},
        [](const std::vector<std::string>&) {},
        [&](const db::Textzeile& z) { ids.push_back(std::atoll(std::string(z.text(0)).c_str())); });
    size_t s = 0;
    int spalten = 0;
    for (size_t von = 0; von < ids.size(); von += 128) {
      std::string liste = "[";
      for (size_t i = von; i < std::min(ids.size(), von + 128); ++i)
        liste += (i > von ? "," : "") + std::to_string(ids[i]);
      liste += "]";
      neu.zeilenweise(
          "SELECT v.* FROM json_each(?) AS j CROSS JOIN verarbeitung AS v ON v.id = j.value WHERE "
          "v.mandant_id = ?",
          {liste, 1}, [&](const std::vector<std::string>& namen) { spalten = int(namen.size()); },
          [&](const db::Textzeile& z) {
            for (int i = 0; i < spalten; ++i) s += z.text(i).size();
          });
    }
    senke = s;
  });
}

struct Ergebnis {
  size_t html = 0, gz = 0;
  double prog_gzip = 0, prog_roh = 0, sqlite = 0, ids = 0, senden_gzip = 0, senden_roh = 0, im_server = 0;
  long long spitze = 0, sqlite_spitze = 0;
};

// Time of a kept-alive GET seen by the client, with or without gzip.
double holen_ms(httplib::Client& c, const std::string& pfad, const std::string& cookie, bool gzip, int n,
                size_t* groesse = nullptr) {
  httplib::Headers kopf{{"Cookie", cookie}, {"Accept-Encoding", gzip ? "gzip, deflate, br" : "identity"}};
  return messen(n, [&] {
    auto r = c.Get(pfad, kopf);
    if (!r || r->status != 200) throw std::runtime_error(pfad + " fehlgeschlagen");
    if (groesse) *groesse = r->body.size();
  });
}

Ergebnis seite_messen(int port, RohServer& roh, const Router& router, const std::string& cookie,
                      const std::string& pfad, int n) {
  Ergebnis e;
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_decompress(false);
  c.set_read_timeout(60, 0);
  e.prog_gzip = holen_ms(c, pfad, cookie, true, n, &e.gz);
  e.prog_roh = holen_ms(c, pfad, cookie, false, n, &e.html);

  e.sqlite = boden_sqlite(n);
  e.ids = boden_ids(n);
  // And the same number of bytes from a bare socket server.
  httplib::Client rc("127.0.0.1", roh.port());
  rc.set_keep_alive(true);
  rc.set_decompress(false);
  roh.koerper(e.gz, true);
  e.senden_gzip = holen_ms(rc, "/", "", false, n);
  roh.koerper(e.html, false);
  e.senden_roh = holen_ms(rc, "/", "", false, n);

  // One request through the frame in this thread: its time and its peak heap.
  httplib::Request req;
  req.method = "GET";
  req.path = pfad;
  req.remote_addr = "127.0.0.1";
  req.headers.emplace("Host", "127.0.0.1:" + std::to_string(port));
  req.headers.emplace("Cookie", cookie);
  req.headers.emplace("Accept-Encoding", "gzip, deflate, br");
  e.im_server = messen(n, [&] {
    httplib::Response res;
    anfrage_bearbeiten(router, req, res);
    antwort_komprimieren(req, res);
  });
  malloc_trim(0);
  long long vorher = belegt.load();
  spitze = vorher;
  sqlite3_int64 sql_vorher = 0, sql_hoch = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &sql_vorher, &sql_hoch, 1);
  {
    httplib::Response res;
    anfrage_bearbeiten(router, req, res);
    antwort_komprimieren(req, res);
  }
  e.spitze = spitze.load() - vorher;
  sqlite3_int64 sql_jetzt = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &sql_jetzt, &sql_hoch, 0);
  e.sqlite_spitze = sql_hoch - sql_vorher;
  return e;
}

void zeile_drucken(const char* was, int n, const Ergebnis& e) {
  double boden_gzip = e.sqlite + e.senden_gzip, boden_roh = e.sqlite + e.senden_roh;
  std::printf(
      "%-14s %6d %9.0f %7.0f %9.2f %9.2f %8.2f %8.2f %7.2f %8.2f %6.1f %6.1f %9.2f %6.1f %9.2f %7.2f %7.1f "
      "%5.1f\n",
      was, n, e.html / 1024.0, e.gz / 1024.0, e.prog_gzip, e.prog_roh, e.im_server, e.sqlite, e.ids,
      e.senden_gzip, e.prog_gzip / boden_gzip, e.prog_gzip / (e.ids + e.senden_gzip), e.senden_roh,
      e.prog_roh / boden_roh, e.spitze / 1048576.0, e.sqlite_spitze / 1048576.0, e.html / 1048576.0,
      double(e.spitze + e.sqlite_spitze) / double(e.html));
}

}  // namespace

// bench/sicherung.cpp: the copies of the register.
int sicherung_messen(const std::function<void(const std::string&, int)>& anlegen);

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--sicherung") return sicherung_messen(datenbank_anlegen);
  // The two floors on an existing register, for bench/aussen.sh: the
  // medians in ms of SQLite's one query and of the program's way.
  if (argc == 3 && std::string(argv[1]) == "--boden") {
    try {
      fs::path p = fs::absolute(argv[2]);
      programmordner_festlegen(p.parent_path().string());
      aktive_datenbank_setzen(p.string(), "Benchmark");
      std::printf("%.3f %.3f\n", boden_sqlite(15), boden_ids(15));
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FEHLER: %s\n", e.what());
      return 1;
    }
  }
  // A bare server on loopback that answers every request with BYTES bytes,
  // until it is ended: the floor of sending a page, for bench/aussen.sh.
  if (argc == 4 && std::string(argv[1]) == "--roh") {
    RohServer roh(std::atoi(argv[2]));
    roh.koerper(static_cast<size_t>(std::atoll(argv[3])), true);
    std::printf("%d\n", roh.port());
    std::fflush(stdout);
    for (;;) pause();
  }
  if (argc == 4 && std::string(argv[1]) == "--datenbank") {
    try {
      fs::path p = fs::absolute(argv[3]);
      programmordner_festlegen(p.parent_path().string());
      aktive_datenbank_setzen(p.string(), "Benchmark");
      datenbank_anlegen(p.string(), std::atoi(argv[2]));
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FEHLER: %s\n", e.what());
      return 1;
    }
  }
  int status = 0;
  std::printf(
      "Zeiten in ms (Median), Größen in kB/MB. Boden = SQLite liest dieselben Zeilen (eine Abfrage; IDs:\n"
      "wie das Programm, erst die ids, dann die Zeilen über die rowid) + gleich viele Bytes von einem\n"
      "nackten Socket-Server über Loopback; Fakt. = Programm / Boden, F.IDs = Programm / IDs-Boden.\n"
      "Spitze = Heap des Programms, SQL = Speicher von SQLite in einer Anfrage; x = beide zusammen / "
      "Seite.\n\n");
  std::printf("%-14s %6s %9s %7s %9s %9s %8s %8s %7s %8s %6s %6s %9s %6s %9s %7s %7s %5s\n", "Seite", "N",
              "HTML kB", "gz kB", "gzip", "ohne gz", "Rahmen", "SQLite", "IDs", "Bytes gz", "Fakt.", "F.IDs",
              "Bytes roh", "Fakt.", "Spitze MB", "SQL MB", "Seite MB", "x");
  RohServer roh;
  for (int n : {100, 1000, 10000}) {
    fs::path ordner = fs::temp_directory_path() / ("taverdo-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(ordner);
    try {
      programmordner_festlegen(ordner.string());
      aktive_datenbank_setzen(STANDARD_DB(), "Benchmark");
      datenbank_anlegen(STANDARD_DB(), n);
      Router router = alle_routen();
      auto svr = server_bauen(router);
      int port = svr->bind_to_any_port("127.0.0.1");
      std::thread lauf([&] { svr->listen_after_bind(); });
      while (!svr->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::string cookie;
      {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Post("/login", {{"Origin", "http://127.0.0.1:" + std::to_string(port)}},
                        httplib::Params{{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", "/"}});
        if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
        for (const auto& [k, v] : r->headers)
          if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
      }
      const int runden = n >= 10000 ? 7 : 25;
      const Ergebnis unternehmen = seite_messen(port, roh, router, cookie, "/mandant/1", runden);
      zeile_drucken("Unternehmen", n, unternehmen);
      const Ergebnis druck = seite_messen(port, roh, router, cookie, "/mandant/1/druck", runden);
      zeile_drucken("Druckansicht", n, druck);
      std::printf("%-14s %6d   Druckansicht / Unternehmensseite: %.2f (gzip), %.2f (ohne gz)\n", "", n,
                  druck.prog_gzip / unternehmen.prog_gzip, druck.prog_roh / unternehmen.prog_roh);
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      double st = messen(200, [&] { senke = c.Get("/status")->body.size(); });
      std::printf("%-14s %6d %9s %7s %9.3f  (keep-alive)\n", "/status", n, "", "", st);
      // The editor's check route with the form of an activity in the middle
      // of the register, as the page script sends it while the user types.
      {
        const long long vid = n / 2;
        auto con = db::Verbindung::oeffnen(DB_PATH(), true);
        Datensatz v = als_datensatz(*con.eine("SELECT * FROM verarbeitung WHERE id = ?", {vid}));
        httplib::Params form;
        for (const auto& key : FIELD_KEYS) form.emplace(key, wert(v, key));
        form.emplace("stand", wert(v, "updated"));
        const std::string pfad = "/v/" + std::to_string(vid) + "/pruefen";
        httplib::Headers kopf{{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
        double pr = messen(200, [&] {
          auto r = c.Post(pfad, kopf, form);
          if (!r || r->status != 200) throw std::runtime_error(pfad + " fehlgeschlagen");
          senke = r->body.size();
        });
        std::printf("%-14s %6d %9s %7s %9.3f  (keep-alive, POST mit dem Formular)\n", "Prüfroute", n, "", "",
                    pr);
      }
      svr->stop();
      lauf.join();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FEHLER: %s\n", e.what());
      status = 1;
    }
    std::error_code ec;
    fs::remove_all(ordner, ec);
  }
  return status;
}
