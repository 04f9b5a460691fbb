// Test fixtures: a temporary program folder with its own database, the real
// server on a free loopback port, an HTTP client that keeps cookies, and
// ports for the tests' own servers; child processes in hilfe/prozess.h.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "hilfe/prozess.h"
#include "platform/pfad.h"
#include "server/db.h"
#include "server/router.h"

namespace taverdo::test {

// A fresh temporary folder, removed at the end.
class TempOrdner {
 public:
  TempOrdner();
  ~TempOrdner();
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const std::filesystem::path& pfad() const { return pfad_; }
  // The path of a name in the folder, as UTF-8 text.
  std::string operator/(const std::string& name) const;

 private:
  std::filesystem::path pfad_;
};

// The path as the system writes it: "/" becomes "\\" on Windows.
inline std::string plattformpfad(const std::string& pfad) {
  return plattform::pfadtext(plattform::pfad(pfad).make_preferred());
}

// The text as a regular expression (std::regex) that matches only itself,
// a Windows path with its backslashes too.
inline std::string als_muster(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

// Writes a file (text or bytes).
void datei_schreiben(const std::string& pfad, const std::string& inhalt);
std::string datei_lesen(const std::string& pfad);
// The number by which the file system knows the file (inode, file index);
// 0 when there is none. The same number after a change: the same file.
std::uint64_t dateinummer(const std::string& pfad);

// A browser-like client: keeps cookies, follows no redirects, sends Origin
// on POST like a browser does.
class Browser {
 public:
  explicit Browser(int port);
  httplib::Result get(const std::string& pfad, const httplib::Headers& kopf = {});
  httplib::Result post(const std::string& pfad, const httplib::Params& form,
                       const httplib::Headers& kopf = {});
  // POST with headers exactly as given (no Origin added).
  httplib::Result post_roh(const std::string& pfad, const std::string& body, const httplib::Headers& kopf);
  std::map<std::string, std::string> cookies;
  int port;

 private:
  void cookies_merken(const httplib::Result& r);
  httplib::Headers kopf_mit_cookies(const httplib::Headers& kopf) const;
  httplib::Client client_;
};

// The program in a temporary folder: program folder and active database
// set, schema created, the real server on a free port.
class TestServer {
 public:
  // mit_datenbank: create verzeichnis.db with the schema (else none exists).
  explicit TestServer(bool mit_datenbank = true);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  const TempOrdner& ordner() const { return ordner_; }
  std::string db_pfad() const;
  // A short-lived connection to the active database (foreign keys on).
  db::Verbindung db() const;
  Browser browser() const { return Browser(port_); }
  // Creates a user directly in the database.
  void benutzer_anlegen(const std::string& name, const std::string& passwort, bool admin);
  // A browser signed in as the user (created first if missing).
  Browser angemeldet(const std::string& name = "admin", const std::string& passwort = "geheim123",
                     bool admin = true);

 private:
  TempOrdner ordner_;
  Router router_;
  std::unique_ptr<httplib::Server> svr_;
  std::thread thread_;
  int port_ = 0;
};

// Waits until GET /status on the loopback port answers with 200; false
// after the time limit.
bool status_antwortet(int port, double sekunden = WARTEFRIST);

// A port for a test's own server or program: nobody uses it now, and nobody
// takes it later by chance. It lies outside the range the system hands out
// for outgoing connections and for binding to port 0, and it stays reserved
// for the rest of this test process, so a parallel test process never gets
// it either.
int freier_port();
// The first of anzahl consecutive ports of that kind.
int freie_ports(int anzahl);

// Held by every test that uses the ports from 5000 upwards, which the
// program uses when no port is given: tests run in parallel processes, so
// the lock is a file lock, not a mutex.
class StandardPortSperre {
 public:
  StandardPortSperre();
  ~StandardPortSperre();
  StandardPortSperre(const StandardPortSperre&) = delete;
  StandardPortSperre& operator=(const StandardPortSperre&) = delete;

 private:
  std::intptr_t griff_ = -1;
};

}  // namespace taverdo::test
