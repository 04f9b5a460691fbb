// Sockets on Windows: Winsock, WSAPoll and WSAGetLastError; a send or
// receive takes at most 1 GiB at a time (Winsock counts in int).
#include "platform/windows_api.h"

#include <algorithm>

#include "platform/sockel.h"

namespace taverdo::plattform {

namespace {

int hoechstens(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, 1 << 30)); }

}  // namespace

int sockel_warten(Sockel s, bool lesen, int ms) {
  WSAPOLLFD p{s, static_cast<short>(lesen ? POLLIN : POLLOUT), 0};
  return WSAPoll(&p, 1, ms);
}

long sockel_senden(Sockel s, const char* daten, std::size_t n) { return send(s, daten, hoechstens(n), 0); }

long sockel_empfangen(Sockel s, char* ziel, std::size_t n) { return recv(s, ziel, hoechstens(n), 0); }

void sockel_einmal_senden(Sockel s, std::string_view daten) {
  send(s, daten.data(), static_cast<int>(daten.size()), 0);
}

long sockel_ohne_warten_senden(Sockel s, std::string_view daten) {
  u_long ja = 1;
  ioctlsocket(s, FIONBIO, &ja);
  int n = send(s, daten.data(), static_cast<int>(daten.size()), 0);
  if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  return n;
}

bool sockel_getrennt(Sockel s) {
  char c;
  int n = recv(s, &c, 1, MSG_PEEK);
  return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

bool sockel_gegenseite_zu(Sockel s) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  char c;
  return recv(s, &c, 1, MSG_PEEK) <= 0;
}

void sockel_abschalten(Sockel s) { shutdown(s, SD_BOTH); }

void sockel_schliessen(Sockel s) {
  shutdown(s, SD_BOTH);
  closesocket(s);
}

void sockel_freigeben(Sockel s) { closesocket(s); }

void sockel_port_eigen(Sockel s) {
  int ja = 1;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&ja), sizeof ja);
}

std::optional<long> deskriptoren_anheben(long) { return std::nullopt; }

}  // namespace taverdo::plattform
