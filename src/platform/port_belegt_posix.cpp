// Port test on POSIX systems: a short connection attempt, then a test bind.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/port_belegt.h"

namespace taverdo {

namespace {

constexpr auto VERBINDUNGS_LIMIT = std::chrono::milliseconds(500);

// Closes the descriptor when the scope ends, whichever way it is left.
class Sockel {
 public:
  Sockel() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Sockel() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sockel(const Sockel&) = delete;
  Sockel& operator=(const Sockel&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// A free port in the ephemeral range can be "connected" to itself by a
// simultaneous open (source port = destination port); that is no listener.
bool mit_sich_selbst_verbunden(int fd) {
  sockaddr_in hier{}, dort{};
  socklen_t lh = sizeof hier, ld = sizeof dort;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&hier), &lh) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&dort), &ld) != 0) return false;
  return hier.sin_port == dort.sin_port && hier.sin_addr.s_addr == dort.sin_addr.s_addr;
}

// True when a connection to 127.0.0.1:port is accepted within the limit.
bool verbindung_angenommen(int port) {
  Sockel s;
  if (s.fd() < 0) return false;
  int flags = fcntl(s.fd(), F_GETFL, 0);
  if (flags < 0 || fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  sockaddr_in a = loopback(port);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    return !mit_sich_selbst_verbunden(s.fd());
  if (errno != EINPROGRESS) return false;

  auto bis = std::chrono::steady_clock::now() + VERBINDUNGS_LIMIT;
  while (true) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return false;
    pollfd p{s.fd(), POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(rest.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    int fehler = 0;
    socklen_t l = sizeof fehler;
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &fehler, &l) != 0 || fehler != 0) return false;
    return !mit_sich_selbst_verbunden(s.fd());
  }
}

// True when 127.0.0.1:port can be bound. A plain bind on Linux also refuses
// a port that only has connections left in TIME_WAIT, as a restarting
// predecessor leaves them, so the restart would wait for nothing. Linux lets
// a new socket pass such leftovers only when both carry the same option;
// our server binds with SO_REUSEADDR, and so does this test. A socket that
// listens still refuses the bind.
bool bindbar(int port) {
  Sockel s;
  if (s.fd() < 0) return false;
  int ein = 1;
  if (setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &ein, sizeof ein) != 0) return false;
  sockaddr_in a = loopback(port);
  return ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace

bool port_belegt(int port) {
  if (port < 1 || port > 65535) return true;
  if (verbindung_angenommen(port)) return true;
  return !bindbar(port);
}

}  // namespace taverdo
