// Test fixtures: temporary folders, the in-process server and ports for tests.
#include "hilfe/testserver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/datum.h"
#include "server/pfade.h"
#include "server/routen.h"
#include "server/schema.h"
#include "server/server.h"
#include "users/passwort.h"

namespace fs = std::filesystem;

namespace taverdo::test {

TempOrdner::TempOrdner() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = fs::temp_directory_path() / ("taverdo-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) {
      pfad_ = p;
      return;
    }
  }
  throw std::runtime_error("kein Temp-Ordner");
}
TempOrdner::~TempOrdner() {
  std::error_code ec;
  fs::remove_all(pfad_, ec);
}

void datei_schreiben(const std::string& pfad, const std::string& inhalt) {
  std::ofstream f(pfad, std::ios::binary | std::ios::trunc);
  f << inhalt;
}
std::string datei_lesen(const std::string& pfad) {
  std::ifstream f(pfad, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Browser::Browser(int p) : port(p), client_("127.0.0.1", p) {
  // Long enough for a whole 64 MiB form in the sanitizer build; a hang
  // still ends well before the test's own limit.
  client_.set_read_timeout(120, 0);
  client_.set_write_timeout(120, 0);
  client_.set_follow_location(false);
}

httplib::Headers Browser::kopf_mit_cookies(const httplib::Headers& kopf) const {
  httplib::Headers h = kopf;
  if (!cookies.empty()) {
    std::string c;
    for (const auto& [k, v] : cookies) c += (c.empty() ? "" : "; ") + k + "=" + v;
    h.emplace("Cookie", c);
  }
  return h;
}

void Browser::cookies_merken(const httplib::Result& r) {
  if (!r) return;
  for (const auto& [k, v] : r->headers) {
    if (k != "Set-Cookie") continue;
    auto gl = v.find('=');
    auto semi = v.find(';');
    std::string name = v.substr(0, gl);
    std::string wert = v.substr(gl + 1, semi == std::string::npos ? std::string::npos : semi - gl - 1);
    bool loeschen = wert.empty() || v.find("Max-Age=0") != std::string::npos ||
                    v.find("expires=Thu, 01 Jan 1970") != std::string::npos;
    if (loeschen) cookies.erase(name);
    else cookies[name] = wert;
  }
}

httplib::Result Browser::get(const std::string& pfad, const httplib::Headers& kopf) {
  auto r = client_.Get(pfad.c_str(), kopf_mit_cookies(kopf));
  cookies_merken(r);
  return r;
}

httplib::Result Browser::post(const std::string& pfad, const httplib::Params& form, const httplib::Headers& kopf) {
  httplib::Headers h = kopf;
  if (h.find("Origin") == h.end()) h.emplace("Origin", "http://127.0.0.1:" + std::to_string(port));
  auto r = client_.Post(pfad.c_str(), kopf_mit_cookies(h), form);
  cookies_merken(r);
  return r;
}

httplib::Result Browser::post_roh(const std::string& pfad, const std::string& body, const httplib::Headers& kopf) {
  auto r = client_.Post(pfad.c_str(), kopf_mit_cookies(kopf), body, "application/x-www-form-urlencoded");
  cookies_merken(r);
  return r;
}

TestServer::TestServer(bool mit_datenbank) {
  programmordner_festlegen(ordner_.pfad().string());
  aktive_datenbank_setzen(STANDARD_DB(), "Standard (neben der exe)");
  if (mit_datenbank) init_db();
  router_ = alle_routen();
  svr_ = server_bauen(router_);
  port_ = svr_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { svr_->listen_after_bind(); });
  // Until the accept loop runs: a stop() before that would not end it.
  while (!svr_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  svr_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::db_pfad() const { return DB_PATH(); }

db::Verbindung TestServer::db() const { return db::Verbindung::oeffnen(DB_PATH(), true); }

void TestServer::benutzer_anlegen(const std::string& name, const std::string& passwort, bool admin) {
  auto con = db();
  // A low iteration count keeps the tests fast; stored hashes carry their count.
  con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, ?, ?)",
                 {name, passwort_hash(passwort, "", 1000), admin ? 1 : 0, now_iso()});
  con.commit();
}

Browser TestServer::angemeldet(const std::string& name, const std::string& passwort, bool admin) {
  {
    auto con = db();
    bool da = con.eine("SELECT 1 FROM benutzer WHERE name = ?", {name}).has_value();
    if (!da) benutzer_anlegen(name, passwort, admin);
  }
  Browser b(port_);
  auto r = b.post("/login", {{"name", name}, {"passwort", passwort}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung im Test fehlgeschlagen");
  return b;
}

bool status_antwortet(int port, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(sekunden));
  do {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < bis);
  return false;
}

namespace {

// The range the system hands out for outgoing connections and port 0.
std::pair<int, int> fluechtige_ports() {
  std::istringstream bereich(datei_lesen("/proc/sys/net/ipv4/ip_local_port_range"));
  int von = 32768, bis = 60999;
  bereich >> von >> bis;
  return {von, bis};
}

// Free now for any program: nothing bound to the port on any address, no
// connection left over on it either.
bool port_frei(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool frei = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) close(s);
  return frei;
}

}  // namespace

int freie_ports(int anzahl) {
  // One byte per port in a file shared by all test processes: an open file
  // description lock on the bytes reserves the ports until this process ends
  // (the system releases it then, also after a crash).
  static std::mutex m;
  static int sperrdatei = -1;
  // This process's own lock covers what it gave out already.
  static std::set<int> vergeben;
  std::lock_guard l(m);
  if (sperrdatei < 0) sperrdatei = open("/tmp/taverdo-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (sperrdatei < 0) throw std::runtime_error("freie_ports: keine Sperrdatei");

  // Below the range the system hands out, and above the program's own
  // ports from 5000; above that range when it leaves too little below.
  auto [fl_von, fl_bis] = fluechtige_ports();
  int von = 10000, bis = std::min(fl_von, 65536);
  if (bis - von < 2000) {
    von = fl_bis + 1;
    bis = 65536;
  }
  const int breite = bis - von - anzahl;
  if (breite <= 0) throw std::runtime_error("freie_ports: kein Bereich außerhalb der flüchtigen Ports");
  std::mt19937 zufall{std::random_device{}()};
  const int anfang = static_cast<int>(zufall() % static_cast<unsigned>(breite));
  for (int i = 0; i < breite; ++i) {
    const int port = von + (anfang + i) % breite;
    bool schon = false;
    for (int p = port; p < port + anzahl; ++p) schon = schon || vergeben.count(p);
    if (schon) continue;
    struct flock sperre{};
    sperre.l_type = F_WRLCK;
    sperre.l_whence = SEEK_SET;
    sperre.l_start = port;
    sperre.l_len = anzahl;
    if (fcntl(sperrdatei, F_OFD_SETLK, &sperre) != 0) continue;  // another test process has it
    bool frei = true;
    for (int p = port; p < port + anzahl && frei; ++p) frei = port_frei(p);
    if (frei) {
      for (int p = port; p < port + anzahl; ++p) vergeben.insert(p);
      return port;
    }
    sperre.l_type = F_UNLCK;
    fcntl(sperrdatei, F_OFD_SETLK, &sperre);
  }
  throw std::runtime_error("freie_ports: keine freien Ports");
}

int freier_port() { return freie_ports(1); }

StandardPortSperre::StandardPortSperre() {
  fd_ = open("/tmp/taverdo-test-port5000.lock", O_RDWR | O_CREAT, 0666);
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

StandardPortSperre::~StandardPortSperre() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

}  // namespace taverdo::test
