// Helpers of the self-update tests: the maker's web site as an HTTP server
// in the test (answers that can be changed while it runs, a request count,
// an answer that never comes), the update settings, a copy of the program
// in a folder of its own.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/krypto.h"
#include "hilfe/testserver.h"

// A namespace of their own: other test files have helpers of the same name.
namespace taverdo::test::update {

// One answer of the web site.
struct Antwort {
  std::string body;
  std::string typ = "application/octet-stream";
  int status = 200;
  std::string weiter;         // Location of a redirect (status 3xx)
  bool haengen = false;       // never answers (until the server stops)
  bool ohne_laenge = false;   // chunked, without Content-Length
  std::size_t behauptet = 0;  // a Content-Length larger than the body
};

// The web site: every GET is answered from a table that the test may
// change at any time; unknown paths give 404.
class Webseite {
 public:
  Webseite() {
    svr_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { antworten(req, res); });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("Webseite: kein Port");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // Until the accept loop runs: a stop() before that would not end it.
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Webseite() {
    {
      std::lock_guard l(m_);
      ende_ = true;
    }
    cv_.notify_all();
    svr_.stop();
    if (thread_.joinable()) thread_.join();
  }
  Webseite(const Webseite&) = delete;
  Webseite& operator=(const Webseite&) = delete;

  void setzen(const std::string& pfad, Antwort a) {
    std::lock_guard l(m_);
    antworten_[pfad] = std::move(a);
  }
  std::string url(const std::string& pfad) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pfad;
  }
  int anfragen() const { return anfragen_.load(); }
  std::string letzter_agent() const {
    std::lock_guard l(m_);
    return agent_;
  }

 private:
  void antworten(const httplib::Request& req, httplib::Response& res) {
    ++anfragen_;
    Antwort a;
    {
      std::unique_lock l(m_);
      agent_ = req.get_header_value("User-Agent");
      auto it = antworten_.find(req.path);
      if (it == antworten_.end()) {
        res.status = 404;
        return;
      }
      a = it->second;
      if (a.haengen) {
        cv_.wait(l, [this] { return ende_; });
        return;
      }
    }
    res.status = a.status;
    if (!a.weiter.empty()) res.set_header("Location", a.weiter);
    if (a.ohne_laenge) {
      auto body = std::make_shared<std::string>(a.body);
      res.set_chunked_content_provider(a.typ, [body](size_t off, httplib::DataSink& sink) {
        if (off < body->size()) {
          size_t n = std::min<size_t>(1000, body->size() - off);
          return sink.write(body->data() + off, n);
        }
        sink.done();
        return true;
      });
    } else if (a.behauptet > a.body.size()) {
      auto body = std::make_shared<std::string>(a.body);
      res.set_content_provider(a.behauptet, a.typ, [body](size_t off, size_t, httplib::DataSink& sink) {
        // Sends what there is and then nothing more: the client must give
        // up on the announced length alone.
        if (off < body->size()) return sink.write(body->data() + off, body->size() - off);
        return false;
      });
    } else {
      res.set_content(a.body, a.typ);
    }
  }

  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool ende_ = false;
  std::map<std::string, Antwort> antworten_;
  std::atomic<int> anfragen_{0};
  std::string agent_;
};

// A checksum that fits no download.
inline const std::string FALSCHE_SUMME(64, 'a');

// The update information as JSON.
inline std::string info_json(const std::string& version, const std::string& url, const std::string& sha256,
                             const std::string& hinweis = {}) {
  std::string s =
      "{\"version\": \"" + version + "\", \"url\": \"" + url + "\", \"sha256\": \"" + sha256 + "\"";
  if (!hinweis.empty()) s += ", \"hinweis\": \"" + hinweis + "\"";
  return s + "}";
}

// verzeichnis.ini text with the update section, and more lines if given.
inline std::string update_ini(const std::string& url, const std::string& mehr = {}) {
  return "[update]\nurl = " + url + "\n" + mehr;
}

// The program's own variables unset, whatever the test run inherited.
inline std::map<std::string, std::string> saubere_umgebung() {
  return {{"VVZ_DB", "\x01unset"}, {"VVZ_HOST", "\x01unset"}, {"VVZ_PORT", "\x01unset"}};
}

inline const std::string ADMIN = "admin";
inline const std::string PASSWORT = "geheim123";

// A copy of the program file in a fresh folder (no development marker: it
// runs as delivered), with an administrator made by its own console command
// and the given verzeichnis.ini.
class Installation {
 public:
  explicit Installation(const std::string& ini) {
    ordner_ = plattform::pfadtext(std::filesystem::canonical(tmp_.pfad()));
    programm_ = *this / PROGRAMMNAME;
    std::filesystem::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm_));
    db_ = *this / "verzeichnis.db";
    datei_schreiben(db_, "");
    auto e = programm_ausfuehren({"--admin-passwort"}, saubere_umgebung(),
                                 ADMIN + "\n" + PASSWORT + "\n" + PASSWORT + "\n", ordner_, programm_);
    if (e.status != 0) throw std::runtime_error("--admin-passwort: " + e.aus + e.fehler);
    datei_schreiben(*this / "verzeichnis.ini", ini);
  }
  const std::string& ordner() const { return ordner_; }
  const std::string& programm() const { return programm_; }
  const std::string& db() const { return db_; }
  std::string operator/(const std::string& name) const {
    return plattform::pfadtext((plattform::pfad(ordner_) / plattform::pfad(name)).make_preferred());
  }

  // Every file of the folder and below with the SHA-256 of its contents.
  std::map<std::string, std::string> inhalt() const {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::recursive_directory_iterator(plattform::pfad(ordner_))) {
      std::string name = plattform::pfadtext(std::filesystem::relative(e.path(), plattform::pfad(ordner_)));
      m[name] = e.is_regular_file() ? sha256_hex(datei_lesen(plattform::pfadtext(e.path()))) : "<ordner>";
    }
    return m;
  }

 private:
  TempOrdner tmp_;
  std::string ordner_, programm_, db_;
};

// A browser signed in as the administrator at the port.
inline Browser anmelden(int port) {
  Browser b(port);
  auto r = b.post("/login", {{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
  return b;
}

// The answer's body holds the text exactly as written (HTML as sent).
inline bool im_body(const httplib::Result& r, const std::string& text) {
  return r && r->body.find(text) != std::string::npos;
}

// The answer to GET /status on the port within the time, or nothing.
inline std::optional<httplib::Result> status_abwarten(int port, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (std::chrono::steady_clock::now() < bis) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace taverdo::test::update
