// Test fixtures: temporary folders, the in-process server and child processes.
#include "hilfe/testserver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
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
  client_.set_read_timeout(30, 0);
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
  for (int i = 0; i < 200 && !svr_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

namespace {
void umgebung_setzen(const std::map<std::string, std::string>& umgebung) {
  for (const auto& [k, v] : umgebung) {
    if (v == "\x01unset") unsetenv(k.c_str());
    else setenv(k.c_str(), v.c_str(), 1);
  }
}

}  // namespace

ProzessErgebnis programm_ausfuehren(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& umgebung, const std::string& eingabe,
                                    const std::string& arbeitsordner, const std::string& programm,
                                    double zeitlimit) {
  TempOrdner tmp;
  std::string ein = tmp / "ein", aus = tmp / "aus", fehl = tmp / "fehler";
  datei_schreiben(ein, eingabe);
  pid_t pid = fork();
  if (pid == 0) {
    int fi = open(ein.c_str(), O_RDONLY);
    int fo = open(aus.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(fehl.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (!arbeitsordner.empty() && chdir(arbeitsordner.c_str()) != 0) _exit(126);
    setenv("VVZ_NO_BROWSER", "1", 1);
    umgebung_setzen(umgebung);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programm.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(programm.c_str(), argv.data());
    _exit(127);
  }
  ProzessErgebnis e;
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(zeitlimit);
  int st = 0;
  while (true) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      e.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > bis) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      e.status = -2;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  e.aus = datei_lesen(aus);
  e.fehler = datei_lesen(fehl);
  return e;
}

LaufendesProgramm::LaufendesProgramm(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& umgebung,
                                     const std::string& programm) {
  char vorlage[] = "/tmp/taverdo-log-XXXXXX";
  int fd = mkstemp(vorlage);
  log_ = vorlage;
  pid_ = fork();
  if (pid_ == 0) {
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("VVZ_NO_BROWSER", "1", 1);
    umgebung_setzen(umgebung);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programm.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(programm.c_str(), argv.data());
    _exit(127);
  }
  close(fd);
}

LaufendesProgramm::~LaufendesProgramm() {
  stop();
  unlink(log_.c_str());
}

bool LaufendesProgramm::warten_auf_port(int port, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (std::chrono::steady_clock::now() < bis) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return true;
    int st;
    if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int LaufendesProgramm::warten(double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (pid_ > 0 && std::chrono::steady_clock::now() < bis) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::string LaufendesProgramm::ausgabe() const { return datei_lesen(log_); }

void LaufendesProgramm::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
}

int freier_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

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
