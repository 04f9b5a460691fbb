// HTTP server set-up: every connection on a thread of its own, so that a
// slow request (a dialog, a long page) never holds up another; the book of
// connections decides on the listen thread who is let in (a fair share per
// remote address); a request waiting for the sign-in gate and an answer held
// back by the brake are parked without a thread; a deadline for reading each
// request; the guard decides before a request body is read; and the frame as
// the only request handler.
#include "server/server.h"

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

#include "common/krypto.h"
#include "common/text.h"
#include "platform/sockel.h"
#include "server/instanz.h"
#include "server/kompression.h"
#include "server/konstanten.h"
#include "server/rahmen.h"
#include "server/verbindungen.h"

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
// Set on the listen thread while a new connection is taken in.
thread_local bool t_annahme = false;

void phase_setzen(Phase p) {
  if (auto* v = aktuelle_verbindung()) aktuelles_buch()->phase(*v, p);
}
// The socket of the request that the connection's thread serves.
thread_local socket_t t_sock = INVALID_SOCKET;

void lesen_beendet() {
  if (t_lesen) t_lesen->laeuft = false;
  phase_setzen(Phase::arbeiten);
}

// A part of the request was left unread: the next bytes on the connection
// are no request of their own.
void verbindung_beenden(httplib::Response& res) {
  if (t_lesen) t_lesen->schliessen = true;
  res.set_header("Connection", "close");
}

int millisekunden(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// The stream of one request on the connection's socket, with the request's
// deadline: once it has passed, every further read fails and the
// connection ends. Reads are buffered (the request line and headers are
// read byte by byte).
// What the request read is kept (up to MITSCHNITT_MAX) so that it can be
// read again once it is its turn at the sign-in gate; a replayed request is
// read from that copy (vorlauf). Written answers go to the socket, or are
// kept while the brake holds them back, or dropped when the request waits.
class Verbindungsstrom : public httplib::Stream {
 public:
  Verbindungsstrom(socket_t sock, Lesen& lesen, int lese_ms, int schreib_ms, Verbindung& v,
                   const std::string& vorlauf)
      : sock_(sock), lesen_(lesen), lese_ms_(lese_ms), schreib_ms_(schreib_ms), v_(v), vorlauf_(vorlauf) {}
  bool is_readable() const override {
    return vorlauf_pos_ < vorlauf_.size() || anfang_ < ende_ || plattform::sockel_warten(sock_, true, lese_ms_) > 0;
  }
  bool is_writable() const override { return plattform::sockel_warten(sock_, false, schreib_ms_) > 0; }
  ssize_t read(char* ptr, size_t size) override {
    ssize_t n = lesen(ptr, size);
    if (n > 0 && !v_.mitschnitt_voll) {
      if (v_.mitschnitt.size() + static_cast<size_t>(n) > MITSCHNITT_MAX) {
        v_.mitschnitt_voll = true;
        std::string().swap(v_.mitschnitt);
      } else {
        v_.mitschnitt.append(ptr, static_cast<size_t>(n));
      }
    }
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (v_.antwort_ab) {
      v_.antwort.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (v_.nachher != Nachher::antworten) return static_cast<ssize_t>(size);
    return senden(ptr, size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { adresse(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { adresse(false, ip, port); }
  socket_t socket() const override { return sock_; }

  // The address of either end of a socket, as text (no name lookup).
  static void adresse_von(socket_t sock, bool gegenueber, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t laenge = sizeof a;
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    if ((gegenueber ? getpeername(sock, sa, &laenge) : getsockname(sock, sa, &laenge)) != 0) return;
    if (a.ss_family == AF_INET)
      port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    else if (a.ss_family == AF_INET6)
      port = ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    char text[NI_MAXHOST] = {};
    if (getnameinfo(sa, laenge, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) ip = text;
  }

 private:
  ssize_t lesen(char* ptr, size_t size) {
    if (vorlauf_pos_ < vorlauf_.size()) {
      size_t n = std::min(size, vorlauf_.size() - vorlauf_pos_);
      std::memcpy(ptr, vorlauf_.data() + vorlauf_pos_, n);
      vorlauf_pos_ += n;
      return static_cast<ssize_t>(n);
    }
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
    return lesen(ptr, size);
  }
  ssize_t senden(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    return plattform::sockel_senden(sock_, ptr, size);
  }
  ssize_t empfangen(char* ziel, size_t n) { return plattform::sockel_empfangen(sock_, ziel, n); }
  void adresse(bool gegenueber, std::string& ip, int& port) const {
    adresse_von(sock_, gegenueber, ip, port);
  }

  socket_t sock_;
  Lesen& lesen_;
  int lese_ms_, schreib_ms_;
  Verbindung& v_;
  const std::string& vorlauf_;
  size_t vorlauf_pos_ = 0;
  char puffer_[4096];
  size_t anfang_ = 0, ende_ = 0;
};


// The instance id for the short 503; computed once per database path, so
// the listen thread pays for it once.
std::string instanz_oder_leer() {
  try {
    return instanz_kennung();
  } catch (...) {
    return {};
  }
}

// A short answer straight on the socket, for a connection that gets no
// thread: whatever the client sent is not read. It carries the program's
// identification like every other answer.
std::string ueberlastet_text() {
  std::string text = UEBERLASTET;
  std::string instanz = instanz_oder_leer();
  std::string antwort =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(text.size()) + "\r\nRetry-After: 5\r\nConnection: close\r\nX-Anwendung: " + APP_KENNUNG +
      (instanz.empty() ? std::string() : "\r\nX-Instanz: " + instanz) + "\r\n\r\n" + text;
  return antwort;
}

void ueberlastet_antworten(socket_t sock) {
  plattform::sockel_einmal_senden(sock, ueberlastet_text());
}

// Room kept above the bound for an address smaller than the largest holder
// when all of that one's connections are working.
constexpr int VERBINDUNGEN_RESERVE = 64;

// The bound on connections, within the descriptors the process may open:
// the soft limit is raised to the hard one (a Linux default of 1,024 would
// hold fewer connections than the bound), and besides the reserve and the
// refused connections waiting for their answer 128 are kept for the
// database, the program's own files and the connections turned away at once.
int verbindungen_grenze() {
  const long gewollt = VERBINDUNGEN_MAX + VERBINDUNGEN_RESERVE + ABGEWIESEN_MAX + 128;
  const auto grenze = plattform::deskriptoren_anheben(gewollt);
  if (!grenze || *grenze >= gewollt) return VERBINDUNGEN_MAX;
  const long frei = *grenze - VERBINDUNGEN_RESERVE - ABGEWIESEN_MAX - 128;
  return static_cast<int>(std::max(16L, frei));
}

class VerbindungsServer : public httplib::Server {
 public:
  VerbindungsServer()
      : buch_(verbindungen_grenze(), VERBINDUNGEN_RESERVE,
              [this](std::shared_ptr<Verbindung> v) { starten(std::move(v), true); }) {}
  Verbindungsbuch& buch() { return buch_; }

 private:
  // cpp-httplib calls this for every accepted socket through the task
  // queue, which runs it on the listen thread: the book decides there, and
  // only an admitted connection gets a thread.
  bool process_and_close_socket(socket_t sock) override {
    if (!t_annahme) return false;
    std::string adresse;
    int port = 0;
    Verbindungsstrom::adresse_von(sock, true, adresse, port);
    auto v = buch_.aufnehmen(sock, adresse);
    if (!v) {
      // The address holds the most already: it waits a second for its
      // refusal, as a braked sign-in does.
      if (!buch_.spaeter_abweisen(sock, ueberlastet_text(), std::chrono::seconds(1))) {
        ueberlastet_antworten(sock);
        sockel_zu(sock);
      }
      return false;
    }
    starten(std::move(v), false);
    return true;
  }

  // A thread for the connection; none to be had (a system limit): this one
  // connection gets the short 503, the listen thread goes on accepting.
  void starten(std::shared_ptr<Verbindung> v, bool wieder) {
    buch_.thread_beginnt();
    try {
      std::thread([this, v, wieder] {
        try {
          bedienen(v, wieder);
        } catch (...) {
          // Nothing may leave a thread.
        }
        // The thread's own state in OpenSSL goes first, so that nothing of
        // it outlives the server's shutdown, which waits for thread_endet().
        krypto_faden_ende();
        buch_.thread_endet();
      }).detach();
    } catch (const std::system_error&) {
      buch_.thread_endet();
      ueberlastet_antworten(v->sock);
      buch_.austragen(*v);
      sockel_zu(v->sock);
      buch_.vorrecht_verfallen(*v);
    }
  }

  // The loop over the requests of a kept-alive connection, as cpp-httplib
  // runs it, with a deadline around each request's reading. wieder: the
  // request that waited at the sign-in gate is read again from its copy,
  // and the connection ends after its answer.
  void bedienen(const std::shared_ptr<Verbindung>& v, bool wieder) {
    aktuelle_verbindung_setzen(v.get(), &buch_);
    const socket_t sock = v->sock;
    const int lese_ms = millisekunden(read_timeout_sec_, read_timeout_usec_);
    const int schreib_ms = millisekunden(write_timeout_sec_, write_timeout_usec_);
    std::string vorlauf;
    if (wieder) vorlauf.swap(v->mitschnitt);
    for (size_t rest = keep_alive_max_count_; rest > 0 && svr_sock_ != INVALID_SOCKET; --rest) {
      if (!wieder) {
        buch_.phase(*v, Phase::warten);
        if (!naechste_anfrage(sock)) break;
        buch_.phase(*v, Phase::kopf);
      }
      v->mitschnitt.clear();
      v->mitschnitt_voll = false;
      v->nachher = Nachher::antworten;
      v->antwort_ab.reset();
      v->antwort.clear();
      const auto jetzt = Uhr::now();
      Lesen lesen{jetzt, jetzt + FRIST_KOPF};
      Verbindungsstrom strom(sock, lesen, lese_ms, schreib_ms, *v, vorlauf);
      bool geschlossen = false;
      t_lesen = &lesen;
      t_sock = sock;
      const bool ret = process_request(strom, rest == 1 || wieder, geschlossen, nullptr);
      t_lesen = nullptr;
      t_sock = INVALID_SOCKET;
      if (wieder) buch_.vorrecht_verfallen(*v);
      if (v->antwort_ab || v->nachher == Nachher::parken) {
        // The socket now belongs to the book; this thread is free.
        aktuelle_verbindung_setzen(nullptr, nullptr);
        buch_.parken(v);
        return;
      }
      if (v->nachher == Nachher::abweisen) {
        ueberlastet_antworten(sock);
        break;
      }
      if (!ret || geschlossen || lesen.schliessen || wieder) break;
    }
    aktuelle_verbindung_setzen(nullptr, nullptr);
    buch_.austragen(*v);
    sockel_zu(sock);
  }

  // Waits for the first byte of the next request (keep-alive time-out),
  // looking now and then whether the server is stopping.
  bool naechste_anfrage(socket_t sock) {
    const auto bis = Uhr::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      int r = plattform::sockel_warten(sock, true, 100);
      if (r < 0) return false;
      if (r > 0) return true;
      if (Uhr::now() >= bis) return false;
    }
    return false;
  }

  Verbindungsbuch buch_;
};

// Runs each accepted socket's task on the listen thread, where the book
// decides and starts the connection's thread; stopping waits for all of them.
class Annahme : public httplib::TaskQueue {
 public:
  explicit Annahme(Verbindungsbuch& buch) : buch_(buch) {}
  void enqueue(std::function<void()> fn) override {
    t_annahme = true;
    try {
      fn();
    } catch (...) {
      // The socket is closed either way.
    }
    t_annahme = false;
  }
  void shutdown() override { buch_.beenden(); }

 private:
  Verbindungsbuch& buch_;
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
  if (plattform::sockel_warten(t_sock, true, 0) <= 0) return false;
  // Readable: either the next request of the connection or its end. A
  // peek leaves the bytes for the connection's next read.
  return plattform::sockel_getrennt(t_sock);
}

std::unique_ptr<httplib::Server> server_bauen(const Router& router) {
  auto eigen = std::make_unique<VerbindungsServer>();
  Verbindungsbuch& buch = eigen->buch();
  std::unique_ptr<httplib::Server> svr = std::move(eigen);
  svr->new_task_queue = [&buch] { return new Annahme(buch); };
  // cpp-httplib's default sets SO_REUSEPORT on Linux, which would let a
  // second program listen on the same port beside us. Plain SO_REUSEADDR
  // only allows a restart while old connections are in TIME_WAIT; on Windows
  // the port is taken exclusively.
  svr->set_socket_options([](socket_t sock) { plattform::sockel_port_eigen(sock); });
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
    if (koerper && mit_leser) {
      phase_setzen(Phase::koerper);
      return httplib::Server::HandlerResponse::Unhandled;
    }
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
  // The library adds its own Connection or Keep-Alive line to the frame's:
  // an answer that ends its connection (the frame's decision, the client's,
  // or a braked answer, which goes out after the brake) says so once.
  svr->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    bool schliessen = t_lesen && t_lesen->schliessen;
    const auto* v = aktuelle_verbindung();
    if (v && v->antwort_ab) schliessen = true;
    auto zeilen = res.headers.equal_range("Connection");
    for (auto i = zeilen.first; i != zeilen.second; ++i)
      if (lower_ascii(i->second) == "close") schliessen = true;
    if (!schliessen) return;
    res.headers.erase("Connection");
    res.headers.erase("Keep-Alive");
    res.set_header("Connection", "close");
    if (t_lesen) t_lesen->schliessen = true;
  });
  svr->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("Interner Fehler", "text/plain; charset=utf-8");
  });
  return svr;
}

}  // namespace taverdo
