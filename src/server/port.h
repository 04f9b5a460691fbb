// Port test and instance probe: whether a loopback port is taken, and whether
// the program that holds it is this program working on the same database.
#pragma once
#include <optional>

#include "platform/port_belegt.h"

namespace taverdo {

// The start port and the 19 above it: how far a port that is not fixed may move.
inline constexpr int PORT_SUCHBREITE = 20;

// ist_eigene_instanz: true when the answer to GET /einrichtung on the port
// (redirects followed, 3 s overall) carries this program's X-Anwendung and
// the own X-Instanz. No answer, or one that is not HTTP, is false.
bool ist_eigene_instanz(int port);

struct PortWahl {
  std::optional<int> port;
  bool laeuft_schon = false;
};
// port_waehlen: the port to serve on, or that an own instance runs there.
PortWahl port_waehlen(int start, bool fest);

// Restart: up to 60 tests of the port with 0.5 s pauses.
void auf_freien_port_warten(int port);

}  // namespace taverdo
