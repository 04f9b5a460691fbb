// Strangers on loopback ports for the port tests: programs that hold a port
// but are not this program (a silent listener, one that answers garbage, a
// web server of its own), and a copy of the real program in a folder of its own.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hilfe/sockel.h"
#include "hilfe/testserver.h"

namespace taverdo::test {

inline sockaddr_in loopback_adresse(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// A TCP socket bound to 127.0.0.1:port (listening unless told otherwise)
// with the socket options given; INVALID_SOCKET when the port cannot be had.
inline socket_t sockel_binden(int port, bool lauschen = true, const std::vector<int>& optionen = {SO_REUSEADDR}) {
  socket_t fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_SOCKET) return fd;
  int ein = 1;
  for (int option : optionen)
    setsockopt(fd, SOL_SOCKET, option, reinterpret_cast<const char*>(&ein), sizeof ein);
  sockaddr_in a = loopback_adresse(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (lauschen && ::listen(fd, 16) != 0)) {
    sockel_schliessen(fd);
    return INVALID_SOCKET;
  }
  return fd;
}

// A program that holds a port without speaking HTTP.
class Fremder {
 public:
  enum class Art {
    Stumm,  // connections are accepted (by the kernel) and never answered
    Muell,  // every connection gets a line that is not HTTP, then is closed
  };
  Fremder(int port, Art art) : port_(port) {
    // SO_REUSEADDR, so that a program ended just before leaves nothing in the way.
    fd_ = sockel_binden(port, true, {SO_REUSEADDR});
    if (fd_ == INVALID_SOCKET) throw std::runtime_error("Port " + std::to_string(port) + " nicht frei");
    if (art == Art::Muell) thread_ = std::thread([this] { bedienen(); });
  }
  ~Fremder() {
    ende_ = true;
    if (thread_.joinable()) thread_.join();
    sockel_schliessen(fd_);
  }
  Fremder(const Fremder&) = delete;
  Fremder& operator=(const Fremder&) = delete;
  int port() const { return port_; }

 private:
  void bedienen() {
    while (!ende_) {
      if (!sockel_bereit(fd_, 20)) continue;
      socket_t c = ::accept(fd_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      static const char muell[] = "SSH-2.0-OpenSSH_9.2p1\r\n\x01\x02\x03";
      [[maybe_unused]] auto n = ::send(c, muell, sizeof muell - 1, OHNE_SIGPIPE);
      sockel_schliessen(c);
    }
  }
  int port_;
  socket_t fd_ = INVALID_SOCKET;
  std::atomic<bool> ende_{false};
  std::thread thread_;
};

// A web server of its own on 127.0.0.1 that answers every GET with the
// handler; port 0 takes any free port.
class Webserver {
 public:
  explicit Webserver(httplib::Server::Handler h, int port = 0) {
    svr_.Get(".*", std::move(h));
    // SO_REUSEADDR like our own server: its leftovers in TIME_WAIT must not
    // block the ports for the next test run.
    svr_.set_socket_options([](socket_t s) {
      int ja = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&ja), sizeof ja);
    });
    if (port == 0)
      port_ = svr_.bind_to_any_port("127.0.0.1");
    else if (svr_.bind_to_port("127.0.0.1", port))
      port_ = port;
    if (port_ <= 0) throw std::runtime_error("Webserver: Port nicht frei");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // Until the accept loop runs: a stop() before that would not end it.
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Webserver() {
    svr_.stop();
    thread_.join();
  }
  Webserver(const Webserver&) = delete;
  Webserver& operator=(const Webserver&) = delete;
  int port() const { return port_; }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
};

// The real program copied into a temporary folder: a program folder and a
// database of its own. The marker file keeps it a development build, so an
// error stop does not wait for Enter.
class Kopie {
 public:
  explicit Kopie(const std::string& ini = {}) {
    std::filesystem::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm()));
    std::filesystem::permissions(programm(), std::filesystem::perms::owner_all);
    datei_schreiben(ordner_ / "taverdo.entwicklung", "");
    if (!ini.empty()) datei_schreiben(ordner_ / "verzeichnis.ini", ini);
  }
  std::string programm() const { return ordner_ / PROGRAMMNAME; }

 private:
  TempOrdner ordner_;
};

}  // namespace taverdo::test
