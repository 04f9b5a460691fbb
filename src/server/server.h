// The HTTP server: cpp-httplib with one thread per connection, every
// request routed through the frame.
#pragma once
#include <httplib.h>

#include <cstddef>
#include <memory>

#include "server/router.h"

namespace taverdo {

// KOERPER_MAX: the largest request body (uploads, long forms); the build of
// the HTTP library fixes it.
#ifdef TAVERDO_KOERPER_MAX
inline constexpr std::size_t KOERPER_MAX = TAVERDO_KOERPER_MAX;
#else
inline constexpr std::size_t KOERPER_MAX = 64 * 1024 * 1024;
#endif

// FORMULAR_FELDER_MAX: the most fields of an url-encoded form body; a
// larger one gets the page "Zu viele Daten". The largest form of the
// program has a check box per activity of a company.
inline constexpr std::size_t FORMULAR_FELDER_MAX = 100000;

// VERBINDUNGEN_MAX: connections held at once before the address holding the
// most must give way (its idle connections first, then its slow headers;
// a new one of its own then gets a short 503). Above what the browsers of an
// office open, a terminal server's among them.
inline constexpr int VERBINDUNGEN_MAX = 1024;

// True when the client of the request on this thread has closed its
// connection (it will read no answer): long work may stop. False outside a
// request and while the client may still be sending.
bool verbindung_getrennt();

// A server whose every request goes through anfrage_bearbeiten with the
// given routes (which must outlive it). The per-request log stays off.
std::unique_ptr<httplib::Server> server_bauen(const Router& router);

}  // namespace taverdo
