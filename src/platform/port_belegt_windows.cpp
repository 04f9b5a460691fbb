// Port test on Windows: a short connection attempt, then a test bind.
#include "platform/windows_api.h"
#include "platform/port_belegt.h"

namespace taverdo {

namespace {

// Winsock is reference-counted: every user starts and ends it itself.
class Winsock {
 public:
  Winsock() {
    WSADATA d;
    ok_ = WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }
  ~Winsock() {
    if (ok_) WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Closes the socket when the scope ends, whichever way it is left.
class Sockel {
 public:
  Sockel() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Sockel() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Sockel(const Sockel&) = delete;
  Sockel& operator=(const Sockel&) = delete;
  SOCKET s() const { return s_; }

 private:
  SOCKET s_;
};

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  return a;
}

// True when a connection to 127.0.0.1:port is accepted within 0.5 s.
bool verbindung_angenommen(int port) {
  Sockel s;
  if (s.s() == INVALID_SOCKET) return false;
  u_long nicht_blockierend = 1;
  if (ioctlsocket(s.s(), FIONBIO, &nicht_blockierend) != 0) return false;
  sockaddr_in a = loopback(port);
  if (::connect(s.s(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
  fd_set schreibbar, fehlgeschlagen;
  FD_ZERO(&schreibbar);
  FD_ZERO(&fehlgeschlagen);
  FD_SET(s.s(), &schreibbar);
  FD_SET(s.s(), &fehlgeschlagen);
  timeval limit{0, 500000};
  if (::select(0, nullptr, &schreibbar, &fehlgeschlagen, &limit) <= 0) return false;
  if (FD_ISSET(s.s(), &fehlgeschlagen)) return false;
  int fehler = 0;
  int l = sizeof fehler;
  if (getsockopt(s.s(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&fehler), &l) != 0) return false;
  return fehler == 0 && FD_ISSET(s.s(), &schreibbar);
}

// True when 127.0.0.1:port can be bound. No socket option: a plain bind
// refuses a port in use and is not held up by connections in TIME_WAIT.
bool bindbar(int port) {
  Sockel s;
  if (s.s() == INVALID_SOCKET) return false;
  sockaddr_in a = loopback(port);
  return ::bind(s.s(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace

bool port_belegt(int port) {
  if (port < 1 || port > 65535) return true;
  Winsock ws;
  if (!ws.ok()) return true;
  if (verbindung_angenommen(port)) return true;
  return !bindbar(port);
}

}  // namespace taverdo
