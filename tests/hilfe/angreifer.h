// A misbehaving computer in the office network, for the tests and the
// measurements of the fair share: many connections from one loopback
// address other than 127.0.0.1, each doing one of three things and opened
// again as soon as the program ends it. One thread drives all of them with
// poll(). POSIX only.
#pragma once
#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace taverdo::test {

enum class Angriff {
  anmeldungen,      // a wrong sign-in, sent again as soon as it is answered
  langsame_koepfe,  // a header byte every 3 s, re-opened when cut off
  leerlauf,         // one request, then idle kept-alive, re-opened when closed
};

inline const char* angriff_name(Angriff a) {
  switch (a) {
    case Angriff::anmeldungen:
      return "falsche Anmeldungen";
    case Angriff::langsame_koepfe:
      return "langsame Köpfe";
    case Angriff::leerlauf:
      return "ruhende Verbindungen";
  }
  return "";
}

// Raises this process's limit of open descriptors so that it can hold the
// connections (and the program it starts inherits the same).
inline bool dateien_anheben(rlim_t noetig) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= noetig) return true;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < noetig) return false;
  r.rlim_cur = noetig;
  return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

class Angreifer {
 public:
  Angreifer(int port, std::string adresse, Angriff art, int anzahl)
      : port_(port), adresse_(std::move(adresse)), art_(art), plaetze_(static_cast<size_t>(anzahl)) {
    faden_ = std::thread([this] { laufen(); });
  }
  ~Angreifer() { stoppen(); }
  Angreifer(const Angreifer&) = delete;
  Angreifer& operator=(const Angreifer&) = delete;

  void stoppen() {
    ende_ = true;
    if (faden_.joinable()) faden_.join();
  }
  // Connections opened so far (re-openings included), and how many are
  // connected right now.
  long geoeffnet() const { return geoeffnet_; }
  long verbunden() const { return verbunden_; }

 private:
  using Uhr = std::chrono::steady_clock;
  enum class Zustand { zu, verbindet, offen };
  struct Platz {
    int fd = -1;
    Zustand zustand = Zustand::zu;
    std::string raus;  // still to send
    size_t gesendet = 0;
    Uhr::time_point naechstes{};
    bool beantwortet = false;
  };

  std::string anfrage() const {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    switch (art_) {
      case Angriff::anmeldungen: {
        const std::string form = "name=admin&passwort=falsch&weiter=%2F";
        return "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(form.size()) + "\r\n\r\n" + form;
      }
      case Angriff::langsame_koepfe:
        return "GET /status HTTP/1.1\r\nHost: " + host + "\r\nX-Langsam: ";
      case Angriff::leerlauf:
        return "GET /status HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    }
    return {};
  }

  void oeffnen(Platz& p) {
    p = Platz{};
    p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (p.fd < 0) return;
    int ja = 1;
#ifdef IP_BIND_ADDRESS_NO_PORT
    setsockopt(p.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &ja, sizeof ja);
#endif
    (void)ja;
    sockaddr_in von{};
    von.sin_family = AF_INET;
    inet_pton(AF_INET, adresse_.c_str(), &von.sin_addr);
    sockaddr_in zu{};
    zu.sin_family = AF_INET;
    zu.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &zu.sin_addr);
    if (::bind(p.fd, reinterpret_cast<sockaddr*>(&von), sizeof von) != 0) {
      schliessen(p);
      return;
    }
    int r = ::connect(p.fd, reinterpret_cast<sockaddr*>(&zu), sizeof zu);
    if (r != 0 && errno != EINPROGRESS) {
      schliessen(p);
      return;
    }
    p.zustand = Zustand::verbindet;
    p.raus = anfrage();
    ++geoeffnet_;
  }

  void schliessen(Platz& p) {
    if (p.fd >= 0) {
      ::close(p.fd);
      if (p.zustand == Zustand::offen) --verbunden_;
    }
    p.fd = -1;
    p.zustand = Zustand::zu;
  }

  // Sends what the connection has to send now.
  void schreiben(Platz& p) {
    const auto jetzt = Uhr::now();
    if (art_ == Angriff::langsame_koepfe) {
      if (p.gesendet >= p.raus.size()) {
        if (jetzt < p.naechstes) return;
        // The header never ends: one more byte every 3 s.
        p.raus.push_back('a');
        p.naechstes = jetzt + std::chrono::seconds(3);
        ssize_t n = ::send(p.fd, p.raus.data() + p.gesendet, 1, MSG_NOSIGNAL);
        if (n == 1)
          ++p.gesendet;
        else if (n < 0 && errno != EAGAIN)
          schliessen(p);
        return;
      }
    }
    if (p.gesendet < p.raus.size()) {
      ssize_t n = ::send(p.fd, p.raus.data() + p.gesendet, p.raus.size() - p.gesendet, MSG_NOSIGNAL);
      if (n > 0)
        p.gesendet += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN)
        schliessen(p);
      if (art_ == Angriff::langsame_koepfe) p.naechstes = jetzt + std::chrono::seconds(3);
    }
  }

  void laufen() {
    for (auto& p : plaetze_) oeffnen(p);
    std::vector<pollfd> pf(plaetze_.size());
    char puffer[16384];
    while (!ende_) {
      for (size_t i = 0; i < plaetze_.size(); ++i) {
        auto& p = plaetze_[i];
        if (p.zustand == Zustand::zu) oeffnen(p);
        pf[i].fd = p.fd;
        pf[i].events = POLLIN;
        if (p.zustand == Zustand::verbindet) pf[i].events = POLLOUT;
        pf[i].revents = 0;
      }
      int r = ::poll(pf.data(), pf.size(), 100);
      if (r < 0 && errno != EINTR) break;
      for (size_t i = 0; i < plaetze_.size(); ++i) {
        auto& p = plaetze_[i];
        if (p.fd < 0) continue;
        const short ev = pf[i].revents;
        if (p.zustand == Zustand::verbindet) {
          if (!(ev & (POLLOUT | POLLERR | POLLHUP))) continue;
          int fehler = 0;
          socklen_t l = sizeof fehler;
          getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &fehler, &l);
          if (fehler != 0) {
            schliessen(p);
            continue;
          }
          p.zustand = Zustand::offen;
          ++verbunden_;
        }
        if (ev & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = ::recv(p.fd, puffer, sizeof puffer, 0);
          if (n == 0 || (n < 0 && errno != EAGAIN)) {
            // Answered and closed, cut off, or refused: at once again.
            schliessen(p);
            continue;
          }
        }
        schreiben(p);
      }
    }
    for (auto& p : plaetze_) schliessen(p);
  }

  const int port_;
  const std::string adresse_;
  const Angriff art_;
  std::vector<Platz> plaetze_;
  std::atomic<bool> ende_{false};
  std::atomic<long> geoeffnet_{0};
  std::atomic<long> verbunden_{0};
  std::thread faden_;
};

// What a normal user on 127.0.0.1 got: each request on a new connection,
// the overview page with the session cookie and every tenth a sign-in with
// the right password; served is the expected status within 30 s.
struct Nutzergebnis {
  int gesamt = 0;
  int bedient = 0;
  std::vector<double> sekunden;  // of each served request
  double p99() const {
    if (sekunden.empty()) return -1;
    std::vector<double> s = sekunden;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, static_cast<size_t>(static_cast<double>(s.size()) * 0.99))];
  }
};

inline Nutzergebnis normaler_nutzer(int port, const std::string& cookie, const std::string& name,
                                    const std::string& passwort, int anzahl) {
  Nutzergebnis e;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  for (int i = 0; i < anzahl; ++i) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(30, 0);
    c.set_read_timeout(30, 0);
    c.set_keep_alive(false);
    const auto t = std::chrono::steady_clock::now();
    bool ok;
    if (i % 10 == 9) {
      auto r = c.Post("/login", {{"Origin", "http://" + host}},
                      httplib::Params{{"name", name}, {"passwort", passwort}, {"weiter", "/"}});
      ok = r && r->status == 302;
    } else {
      auto r = c.Get("/", {{"Cookie", cookie}});
      ok = r && r->status == 200;
    }
    ++e.gesamt;
    if (ok) {
      ++e.bedient;
      e.sekunden.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
  }
  return e;
}

// Binds a client's socket to a loopback sender address before it
// connects (for a client's socket options): a socket that cannot be bound
// is shut down, so its request fails rather than leave from 127.0.0.1.
inline void absender_binden(socket_t s, const char* adresse) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, adresse, &a.sin_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::shutdown(s, SHUT_RDWR);
}

// Threads and resident memory (kB) of a process, from /proc.
struct ProzessStand {
  long threads = -1;
  long rss_kb = -1;
};
inline ProzessStand prozess_stand(long pid) {
  ProzessStand s;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  while (std::getline(in, zeile)) {
    std::istringstream z(zeile);
    std::string schluessel;
    z >> schluessel;
    if (schluessel == "Threads:")
      z >> s.threads;
    else if (schluessel == "VmRSS:")
      z >> s.rss_kb;
  }
  return s;
}

// The highest threads and memory of the process while it is watched.
class Beobachter {
 public:
  explicit Beobachter(long pid) : pid_(pid) {
    faden_ = std::thread([this] {
      while (!ende_) {
        auto s = prozess_stand(pid_);
        {
          std::lock_guard l(m_);
          hoechst_.threads = std::max(hoechst_.threads, s.threads);
          hoechst_.rss_kb = std::max(hoechst_.rss_kb, s.rss_kb);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~Beobachter() {
    ende_ = true;
    faden_.join();
  }
  ProzessStand hoechst() {
    std::lock_guard l(m_);
    return hoechst_;
  }

 private:
  long pid_;
  std::atomic<bool> ende_{false};
  std::mutex m_;
  ProzessStand hoechst_;
  std::thread faden_;
};

}  // namespace taverdo::test
#endif
