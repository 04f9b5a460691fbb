// HTTP server set-up: a task queue that runs every connection on a thread of
// its own, so that a slow request (the sign-in brake, a dialog) never holds up
// another, with a bound on the connections served at once; a deadline for
// reading each request; the guard decides before a request body is read; and
// the frame as the only request handler.
#include "server/server.h"

#ifndef _WIN32
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "server/instanz.h"
#include "server/kompression.h"
#include "server/konstanten.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

using Uhr = std::chrono::steady_clock;

// How long a client may take to send a request: its header, and header and
// body together. A header arrives in a moment and a 64 MB upload in the
// office network in seconds; a client that trickles a byte every few
// seconds is cut off.
constexpr auto FRIST_KOPF = std::chrono::seconds(20);
constexpr auto FRIST_ANFRAGE = std::chrono::seconds(300);

const char* UEBERLASTET = "Der Server ist gerade ausgelastet. Bitte in einem Moment erneut versuchen.";
const char* ZU_GROSS = "Die Anfrage ist zu groß.";

// The state of the request that the connection's thread is reading.
struct Lesen {
  Uhr::time_point anfang;
  Uhr::time_point bis;
  bool laeuft = true;       // the deadline applies (reading is not finished)
  bool schliessen = false;  // the connection ends after this answer
};
thread_local Lesen* t_lesen = nullptr;
// The socket of the request that the connection's thread serves.
thread_local socket_t t_sock = INVALID_SOCKET;
// Set on the listen thread while a connection is turned away unserved.
thread_local bool t_abweisen = false;

void lesen_beendet() {
  if (t_lesen) t_lesen->laeuft = false;
}

// A part of the request was left unread: the next bytes on the connection
// are no request of their own.
void verbindung_beenden(httplib::Response& res) {
  if (t_lesen) t_lesen->schliessen = true;
  res.set_header("Connection", "close");
}

#ifdef _WIN32
int warten_auf(socket_t sock, short was, int ms) {
  WSAPOLLFD p{sock, was, 0};
  return WSAPoll(&p, 1, ms);
}
#else
int warten_auf(socket_t sock, short was, int ms) {
  pollfd p{sock, was, 0};
  int r;
  while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return r;
}
#endif

int millisekunden(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// The stream of one request on the connection's socket, with the request's
// deadline: once it has passed, every further read fails and the
// connection ends. Reads are buffered (the request line and headers are
// read byte by byte).
class Verbindungsstrom : public httplib::Stream {
 public:
  Verbindungsstrom(socket_t sock, Lesen& lesen, int lese_ms, int schreib_ms)
      : sock_(sock), lesen_(lesen), lese_ms_(lese_ms), schreib_ms_(schreib_ms) {}
  bool is_readable() const override { return warten_auf(sock_, POLLIN, lese_ms_) > 0; }
  bool is_writable() const override { return warten_auf(sock_, POLLOUT, schreib_ms_) > 0; }
  ssize_t read(char* ptr, size_t size) override {
    if (lesen_.laeuft && Uhr::now() >= lesen_.bis) {
      lesen_.schliessen = true;
      return -1;
    }
    if (anfang_ < ende_) {
      size_t n = std::min(size, ende_ - anfang_);
      std::memcpy(ptr, puffer_ + anfang_, n);
      anfang_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!is_readable()) return -1;
    if (size >= sizeof puffer_) return empfangen(ptr, size);
    ssize_t n = empfangen(puffer_, sizeof puffer_);
    if (n <= 0) return n;
    anfang_ = 0;
    ende_ = static_cast<size_t>(n);
    return read(ptr, size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
#ifdef _WIN32
    return send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
#else
    ssize_t n;
    while ((n = send(sock_, ptr, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n;
#endif
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { adresse(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { adresse(false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t empfangen(char* ziel, size_t n) {
#ifdef _WIN32
    return recv(sock_, ziel, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
#else
    ssize_t r;
    while ((r = recv(sock_, ziel, n, 0)) < 0 && errno == EINTR) {
    }
    return r;
#endif
  }
  void adresse(bool gegenueber, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t laenge = sizeof a;
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    if ((gegenueber ? getpeername(sock_, sa, &laenge) : getsockname(sock_, sa, &laenge)) != 0) return;
    if (a.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    else if (a.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    char text[NI_MAXHOST] = {};
    if (getnameinfo(sa, laenge, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) ip = text;
  }

  socket_t sock_;
  Lesen& lesen_;
  int lese_ms_, schreib_ms_;
  char puffer_[4096];
  size_t anfang_ = 0, ende_ = 0;
};

void socket_schliessen(socket_t sock) {
#ifdef _WIN32
  shutdown(sock, SD_BOTH);
  closesocket(sock);
#else
  shutdown(sock, SHUT_RDWR);
  close(sock);
#endif
}

// A short answer straight on the socket, for a connection that gets no
// thread: whatever the client sent is not read.
void ueberlastet_antworten(socket_t sock) {
  std::string text = UEBERLASTET;
  std::string antwort = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Length: " +
                        std::to_string(text.size()) +
                        "\r\nRetry-After: 5\r\nConnection: close\r\nX-Anwendung: " + APP_KENNUNG +
                        "\r\n\r\n" + text;
#ifdef _WIN32
  send(sock, antwort.data(), static_cast<int>(antwort.size()), 0);
#else
  send(sock, antwort.data(), antwort.size(), MSG_NOSIGNAL);
#endif
}

class VerbindungsServer : public httplib::Server {
 private:
  // The loop over the requests of a kept-alive connection, as cpp-httplib
  // runs it, with a deadline around each request's reading.
  bool process_and_close_socket(socket_t sock) override {
    if (t_abweisen) {
      ueberlastet_antworten(sock);
      socket_schliessen(sock);
      return false;
    }
    bool ret = false;
    const int lese_ms = millisekunden(read_timeout_sec_, read_timeout_usec_);
    const int schreib_ms = millisekunden(write_timeout_sec_, write_timeout_usec_);
    for (size_t rest = keep_alive_max_count_; rest > 0 && svr_sock_ != INVALID_SOCKET; --rest) {
      if (!naechste_anfrage(sock)) break;
      const auto jetzt = Uhr::now();
      Lesen lesen{jetzt, jetzt + FRIST_KOPF};
      Verbindungsstrom strom(sock, lesen, lese_ms, schreib_ms);
      bool geschlossen = false;
      t_lesen = &lesen;
      t_sock = sock;
      ret = process_request(strom, rest == 1, geschlossen, nullptr);
      t_lesen = nullptr;
      t_sock = INVALID_SOCKET;
      if (!ret || geschlossen || lesen.schliessen) break;
    }
    socket_schliessen(sock);
    return ret;
  }

  // Waits for the first byte of the next request (keep-alive time-out),
  // looking now and then whether the server is stopping.
  bool naechste_anfrage(socket_t sock) {
    const auto bis = Uhr::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      int r = warten_auf(sock, POLLIN, 100);
      if (r < 0) return false;
      if (r > 0) return true;
      if (Uhr::now() >= bis) return false;
    }
    return false;
  }
};

class ThreadJeVerbindung : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_);
      if (laufend_ >= VERBINDUNGEN_MAX) return abweisen(fn);
      ++laufend_;
    }
    try {
      std::thread([this, fn] {
        try {
          fn();
        } catch (...) {
          // Nothing may leave a thread.
        }
        fertig();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had (a system limit): this one connection is turned
      // away, the listen thread goes on accepting.
      fertig();
      abweisen(fn);
    }
  }
  void shutdown() override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return laufend_ == 0; });
  }

 private:
  void fertig() {
    std::lock_guard lock(m_);
    if (--laufend_ == 0) cv_.notify_all();
  }
  // Runs the connection on the listen thread in its turned-away form: a
  // short 503, the socket closed.
  static void abweisen(const std::function<void()>& fn) {
    t_abweisen = true;
    try {
      fn();
    } catch (...) {
      // The socket is closed either way.
    }
    t_abweisen = false;
  }

  std::mutex m_;
  std::condition_variable cv_;
  int laufend_ = 0;
};

bool ist_zahl(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// A request body that the guard lets through, read up to the limit of its
// page: form fields into body, uploads into files. Nothing when it is too
// large (413 in res) or the connection failed.
std::optional<httplib::Request> koerper_lesen(const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& leser, std::size_t grenze) {
  auto antwort = [&](int status, const char* text) {
    verbindung_beenden(res);
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
    return std::nullopt;
  };
  if (req.has_header("Content-Length")) {
    std::string laenge = req.get_header_value("Content-Length");
    if (!ist_zahl(laenge) || laenge.size() > 18) return antwort(400, "Ungültige Anfrage.");
    if (std::stoull(laenge) > grenze) {
      // A signed-in user's browser reads an answer only once it has sent its
      // form: the body is passed over unkept, so that the user sees the page
      // "Zu viele Daten" and not a broken connection. Anybody else is cut off.
      if (grenze == KOERPER_MAX) {
        if (req.is_multipart_form_data())
          leser([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; });
        else
          leser([](const char*, std::size_t) { return true; });
      }
      return antwort(413, ZU_GROSS);
    }
  }
  httplib::Request voll = req;
  std::size_t gelesen = 0;
  bool zu_gross = false;
  auto zaehlen = [&](std::size_t n) {
    gelesen += n;
    zu_gross = gelesen > grenze;
    return !zu_gross;
  };
  bool ok;
  if (req.is_multipart_form_data()) {
    auto aktuell = voll.files.end();
    ok = leser(
        [&](const httplib::MultipartFormData& teil) {
          if (!zaehlen(teil.name.size() + teil.filename.size() + teil.content_type.size())) return false;
          aktuell = voll.files.emplace(teil.name, teil);
          return true;
        },
        [&](const char* daten, std::size_t n) {
          if (!zaehlen(n) || aktuell == voll.files.end()) return false;
          aktuell->second.content.append(daten, n);
          return true;
        });
  } else {
    // The whole body at once, not grown by doubling (a 63 MB form would
    // briefly take three times its size).
    if (req.has_header("Content-Length"))
      voll.body.reserve(std::stoull(req.get_header_value("Content-Length")));
    ok = leser([&](const char* daten, std::size_t n) {
      if (!zaehlen(n)) return false;
      voll.body.append(daten, n);
      return true;
    });
  }
  lesen_beendet();
  if (zu_gross) return antwort(413, ZU_GROSS);
  if (!ok) return antwort(400, "Ungültige Anfrage.");
  // The page looks its fields up in an index of the body (anfrage.cpp),
  // whose size follows the number of fields.
  if (beginnt_mit(lower_ascii(req.get_header_value("Content-Type")), "application/x-www-form-urlencoded") &&
      static_cast<std::size_t>(std::count(voll.body.begin(), voll.body.end(), '&')) >= FORMULAR_FELDER_MAX)
    return antwort(413, ZU_GROSS);
  return voll;
}

}  // namespace

bool verbindung_getrennt() {
  // While the request is still read, its own reads notice a closed socket.
  if (!t_lesen || t_lesen->laeuft || t_sock == INVALID_SOCKET) return false;
  if (warten_auf(t_sock, POLLIN, 0) <= 0) return false;
  // Readable: either the next request of the connection or its end. A
  // peek leaves the bytes for the connection's next read.
  char c;
#ifdef _WIN32
  int n = recv(t_sock, &c, 1, MSG_PEEK);
  return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
#else
  ssize_t n;
  while ((n = recv(t_sock, &c, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
#endif
}

std::unique_ptr<httplib::Server> server_bauen(const Router& router) {
  std::unique_ptr<httplib::Server> svr = std::make_unique<VerbindungsServer>();
  svr->new_task_queue = [] { return new ThreadJeVerbindung(); };
  // cpp-httplib's default sets SO_REUSEPORT on Linux, which would let a
  // second program listen on the same port beside us. Plain SO_REUSEADDR
  // only allows a restart while old connections are in TIME_WAIT; on Windows
  // the port is taken exclusively.
  svr->set_socket_options([](socket_t sock) {
    int ja = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&ja), sizeof ja);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
#endif
  });
  svr->set_keep_alive_timeout(5);
  svr->set_payload_max_length(KOERPER_MAX);
  // The pre-routing handler runs once the header is read, before any body:
  // every request without a body is answered here. Requests with a body go
  // to the content-reader handlers below, where the guard decides from the
  // header whether the body is read at all.
  svr->set_pre_routing_handler([&router](const httplib::Request& req, httplib::Response& res) {
    if (t_lesen) t_lesen->bis = t_lesen->anfang + FRIST_ANFRAGE;
    const bool koerper =
        req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0;
    const bool mit_leser =
        req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
    if (koerper && mit_leser) return httplib::Server::HandlerResponse::Unhandled;
    lesen_beendet();
    // A body on any other method is never read.
    if (koerper) verbindung_beenden(res);
    anfrage_bearbeiten(router, req, res);
    antwort_komprimieren(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto mit_body = [&router](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& leser) {
    auto grenze = koerper_grenze(router, req, res);
    if (!grenze) {
      // Refused on its header: the body stays unread.
      lesen_beendet();
      verbindung_beenden(res);
      return;
    }
    auto voll = koerper_lesen(req, res, leser, *grenze);
    if (!voll) return anfrage_kennung(res);
    anfrage_bearbeiten(router, *voll, res);
    antwort_komprimieren(*voll, res);
  };
  const char* ALLES = "[\\s\\S]*";
  svr->Post(ALLES, mit_body);
  svr->Put(ALLES, mit_body);
  svr->Patch(ALLES, mit_body);
  svr->Delete(ALLES, mit_body);
  // Answers cpp-httplib makes itself (400 for a malformed request, 414 ...)
  // keep their plain body but carry the program's identification too.
  // The handler runs for every answer of status 400 and above, also for the
  // frame's own error pages, which are stamped already: kennung replaces.
  svr->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    // A body beyond the limit is refused before any page runs: the user gets
    // the frame's page with a way back, not an empty answer.
    const bool zu_viel = res.status == 413;
    if (zu_viel) zu_gross(req, res);
    try {
      kennung(res);
    } catch (...) {
      res.headers.erase("X-Anwendung");
      res.set_header("X-Anwendung", APP_KENNUNG);
    }
    return zu_viel ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  }));
  svr->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("Interner Fehler", "text/plain; charset=utf-8");
  });
  return svr;
}

}  // namespace taverdo
