// Test fixtures: temporary folders, the in-process server and ports for tests.
#include "hilfe/testserver.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/datum.h"
#include "hilfe/prozess_zeit.h"
#include "platform/pfad.h"
#include "platform/zeit.h"
#include "programm/routen.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "server/server.h"
#include "users/passwort.h"

namespace fs = std::filesystem;

namespace taverdo::test {

// create_directory returns false when the name already exists, so a collision only costs one of
// the 100 tries. Other failures, such as a missing temp directory, throw from the call itself.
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
  // The error_code overload keeps a failed removal from throwing out of the destructor; the folder
  // then simply stays behind.
  fs::remove_all(pfad_, ec);
}
std::string TempOrdner::operator/(const std::string& name) const {
  return plattform::pfadtext((pfad_ / plattform::pfad(name)).make_preferred());
}

void datei_schreiben(const std::string& pfad, const std::string& inhalt) {
  std::ofstream f(plattform::pfad(pfad), std::ios::binary | std::ios::trunc);
  f << inhalt;
}
// A file that cannot be opened reads as an empty string, not as an error. fluechtige_ports()
// relies on this to keep its default range.
std::string datei_lesen(const std::string& pfad) {
  std::ifstream f(plattform::pfad(pfad), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Browser::Browser(int p) : port(p), client_("127.0.0.1", p) {
  // Long enough for a whole 64 MiB form in the sanitizer build; a hang
  // still ends well before the test's own limit.
  client_.set_read_timeout(120, 0);
  client_.set_write_timeout(120, 0);
  // Callers see the 302 itself, with its cookies; angemeldet() checks for exactly that status.
  client_.set_follow_location(false);
}

// Adds all stored cookies as one header, for example "a=1; b=2"; with none stored, no Cookie
// header is sent.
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
  // Without a response, the stored cookies stay as they were.
  if (!r) return;
  for (const auto& [k, v] : r->headers) {
    if (k != "Set-Cookie") continue;
    auto gl = v.find('=');
    auto semi = v.find(';');
    std::string name = v.substr(0, gl);
    // For "sid=abc; Path=/", gl is 3 and semi is 7, so 7 - 3 - 1 = 3 characters give "abc".
    // Without a semicolon the value runs to the end.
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
  // An Origin passed by the caller wins, so a test can pose as a foreign site.
  if (h.find("Origin") == h.end()) h.emplace("Origin", "http://127.0.0.1:" + std::to_string(port));
  auto r = client_.Post(pfad.c_str(), kopf_mit_cookies(h), form);
  cookies_merken(r);
  return r;
}

// The body goes out unchanged under the form content type, so the caller must do any
// percent-encoding.
httplib::Result Browser::post_roh(const std::string& pfad, const std::string& body, const httplib::Headers& kopf) {
  auto r = client_.Post(pfad.c_str(), kopf_mit_cookies(kopf), body, "application/x-www-form-urlencoded");
  cookies_merken(r);
  return r;
}

TestServer::TestServer(bool mit_datenbank) {
  programmordner_festlegen(plattform::pfadtext(ordner_.pfad()));
  aktive_datenbank_setzen(STANDARD_DB(), "Standard (neben der exe)");
  if (mit_datenbank) init_db();
  router_ = alle_routen();
  svr_ = server_bauen(router_);
  // Binding before the thread starts means port_ is set by the time the constructor returns.
  port_ = svr_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { svr_->listen_after_bind(); });
  // Until the accept loop runs: a stop() before that would not end it.
  while (!svr_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  svr_->stop();
  // The thread uses svr_ and must end before the members are destroyed; destroying a joinable
  // std::thread would terminate the process. ordner_ is declared first, so the folder is removed
  // last.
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

// An existing user is left unchanged, so passwort must match the stored one and admin has no
// effect. The block closes this connection before the login request.
Browser TestServer::angemeldet(const std::string& name, const std::string& passwort, bool admin) {
  {
    auto con = db();
    bool da = con.eine("SELECT 1 FROM benutzer WHERE name = ?", {name}).has_value();
    if (!da) benutzer_anlegen(name, passwort, admin);
  }
  Browser b(port_);
  auto r = b.post("/login", {{"name", name}, {"passwort", passwort}, {"weiter", "/"}});
  // A missing response and any status but 302 both count as a failed login.
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung im Test fehlgeschlagen");
  return b;
}

bool status_antwortet(int port, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(sekunden));
  // The loop tests the deadline after each attempt, so even a limit of 0 seconds makes one
  // request, and the last attempt may run past the limit.
  do {
    httplib::Client c("127.0.0.1", port);
    // 0 s plus 200000 µs: each attempt waits at most 0.2 s to connect, so one stalled connect does
    // not use up the whole limit.
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < bis);
  prozess_zeit::nicht_eingetreten(sekunden, "200 auf GET /status an Port " + std::to_string(port));
  return false;
}

}  // namespace taverdo::test
