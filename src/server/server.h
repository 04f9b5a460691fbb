// The HTTP server: cpp-httplib with one thread per connection, every
// request routed through the frame.
#pragma once
#include <httplib.h>

#include <memory>

#include "server/router.h"

namespace taverdo {

// A server whose every request goes through anfrage_bearbeiten with the
// given routes (which must outlive it). The per-request log stays off.
std::unique_ptr<httplib::Server> server_bauen(const Router& router);

}  // namespace taverdo
