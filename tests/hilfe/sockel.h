// The socket calls the tests make themselves (a sender address of their
// own, a port held by a stranger): the system's headers and the one call
// that differs, closing a socket. socket_t is the HTTP library's type.
#pragma once
#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace taverdo::test {

inline void sockel_schliessen(socket_t s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

// Ends both directions of the socket (a blocked accept returns).
inline void sockel_abschalten(socket_t s) {
#ifdef _WIN32
  ::shutdown(s, SD_BOTH);
#else
  ::shutdown(s, SHUT_RDWR);
#endif
}

// Waits up to the milliseconds for a connection to accept on the socket.
inline bool sockel_bereit(socket_t s, int millisekunden) {
#ifdef _WIN32
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, millisekunden) > 0;
#else
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, millisekunden) > 0;
#endif
}

// A receive that waits at most the seconds.
inline void sockel_lesezeit(socket_t s, int sekunden) {
#ifdef _WIN32
  DWORD ms = static_cast<DWORD>(sekunden) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
  timeval tv{sekunden, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

// MSG_NOSIGNAL where a closed peer would raise SIGPIPE; Windows has none.
#ifdef _WIN32
inline constexpr int OHNE_SIGPIPE = 0;
#else
inline constexpr int OHNE_SIGPIPE = MSG_NOSIGNAL;
#endif

}  // namespace taverdo::test
