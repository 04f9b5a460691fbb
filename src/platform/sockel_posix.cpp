// Sockets on POSIX systems: poll, MSG_NOSIGNAL, and an interrupted call is
// made again.
#include "platform/sockel.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace taverdo::plattform {

int sockel_warten(Sockel s, bool lesen, int ms) {
  pollfd p{s, static_cast<short>(lesen ? POLLIN : POLLOUT), 0};
  int r;
  while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return r;
}

long sockel_senden(Sockel s, const char* daten, std::size_t n) {
  ssize_t r;
  while ((r = send(s, daten, n, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return static_cast<long>(r);
}

long sockel_empfangen(Sockel s, char* ziel, std::size_t n) {
  ssize_t r;
  while ((r = recv(s, ziel, n, 0)) < 0 && errno == EINTR) {
  }
  return static_cast<long>(r);
}

void sockel_einmal_senden(Sockel s, std::string_view daten) {
  send(s, daten.data(), daten.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

long sockel_ohne_warten_senden(Sockel s, std::string_view daten) {
  ssize_t n = send(s, daten.data(), daten.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  return static_cast<long>(n);
}

bool sockel_getrennt(Sockel s) {
  char c;
  ssize_t n;
  while ((n = recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool sockel_gegenseite_zu(Sockel s) {
  pollfd p{s, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

void sockel_abschalten(Sockel s) { shutdown(s, SHUT_RDWR); }

void sockel_schliessen(Sockel s) {
  shutdown(s, SHUT_RDWR);
  close(s);
}

void sockel_freigeben(Sockel s) { close(s); }

void sockel_port_eigen(Sockel s) {
  int ja = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
}

std::optional<long> deskriptoren_anheben(long gewollt) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return std::nullopt;
  const rlim_t ziel = static_cast<rlim_t>(gewollt);
  if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < ziel) {
    rlimit neu = r;
    neu.rlim_cur = r.rlim_max == RLIM_INFINITY ? ziel : std::min(r.rlim_max, ziel);
    if (setrlimit(RLIMIT_NOFILE, &neu) == 0) r = neu;
  }
  if (r.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<long>(r.rlim_cur);
}

}  // namespace taverdo::plattform
