// Port test and instance probe: whether a loopback port is taken, and whether
// the program that holds it is this program working on the same database.
#pragma once
#include "platform/port_belegt.h"

namespace taverdo {

// The start port and the 19 above it: how far a port that is not fixed may move.
inline constexpr int PORT_SUCHBREITE = 20;

// ist_eigene_instanz: true when the answer to GET /einrichtung on the port
// (redirects followed, 3 s overall) carries this program's X-Anwendung and
// the own X-Instanz. No answer, or one that is not HTTP, is false.
bool ist_eigene_instanz(int port);

}  // namespace taverdo
