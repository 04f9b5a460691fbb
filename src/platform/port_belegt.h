// Whether a loopback port is taken: platform/port_belegt_posix.cpp and
// port_belegt_windows.cpp implement it with the system's sockets.
#pragma once

namespace taverdo {

// port_belegt: true when something accepts connections on 127.0.0.1:port
// (0.5 s limit) or the port cannot be bound there. Never fails; leaves no
// socket open.
bool port_belegt(int port);

}  // namespace taverdo
