// The socket calls the server makes beside cpp-httplib, one name each for
// what the systems spell differently: Winsock's types, WSAPoll and its
// error codes on Windows; poll, MSG_NOSIGNAL and repeating an interrupted
// call on POSIX systems (platform/sockel_posix.cpp, sockel_windows.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace taverdo::plattform {

// A socket as the system names it: Winsock's SOCKET, else a descriptor
// (the type of cpp-httplib's socket_t).
#ifdef _WIN32
using Sockel = std::uintptr_t;
#else
using Sockel = int;
#endif

// Waits at most ms for the socket to become readable (lesen) or writable:
// above 0 ready, 0 not in time, below 0 an error.
int sockel_warten(Sockel s, bool lesen, int ms);

// One blocking send or receive of at most n bytes (a peer that has closed
// raises no signal): the bytes, or -1.
long sockel_senden(Sockel s, const char* daten, std::size_t n);
long sockel_empfangen(Sockel s, char* ziel, std::size_t n);

// A short answer sent once and not repeated, for a connection that gets no
// thread (POSIX: without waiting for room in the socket).
void sockel_einmal_senden(Sockel s, std::string_view daten);

// Sends what the socket takes now, without waiting (Windows: the socket
// becomes non-blocking for good): the bytes taken, 0 when it takes none
// now, -1 when it is gone.
long sockel_ohne_warten_senden(Sockel s, std::string_view daten);

// A readable socket, peeked at without taking a byte: true when the peer
// has closed or the socket failed, false when a byte is there or none yet.
bool sockel_getrennt(Sockel s);

// Readable at once, and a peek gives the end or an error: the client has
// closed a connection whose request was read whole.
bool sockel_gegenseite_zu(Sockel s);

// Shuts down both directions; sockel_schliessen also closes the socket,
// sockel_freigeben only closes it.
void sockel_abschalten(Sockel s);
void sockel_schliessen(Sockel s);
void sockel_freigeben(Sockel s);

// The option of a listening socket: on Windows the port is taken
// exclusively; elsewhere SO_REUSEADDR only allows a restart while old
// connections are in TIME_WAIT (never a second program beside it, as
// SO_REUSEPORT would).
void sockel_port_eigen(Sockel s);

// The descriptors the process may hold, raised toward gewollt as far as the
// system allows: the limit then, or nothing where there is no such limit
// (Windows, unlimited, not to be read).
std::optional<long> deskriptoren_anheben(long gewollt);

// Windows takes a listening port exclusively (SO_EXCLUSIVEADDRUSE): a port
// bound for another process must be released before that one binds it.
#ifdef _WIN32
inline constexpr bool PORT_EXKLUSIV = true;
#else
inline constexpr bool PORT_EXKLUSIV = false;
#endif

}  // namespace taverdo::plattform
