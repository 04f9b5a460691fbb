// Helpers of the server-operation tests: requests of a signed-in browser
// from another computer, and a foreign program holding a port.
#pragma once
#include <httplib.h>

#include <map>
#include <stdexcept>
#include <string>

#include "hilfe/anderer_rechner.h"
#include "hilfe/sockel.h"
#include "hilfe/testserver.h"

namespace taverdo::test {

inline std::string cookie_von(const Browser& b) {
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  return cookie;
}

// A POST from another computer with the cookies of a signed-in browser.
inline httplib::Result fremd_post(const Browser& b, const std::string& pfad, const httplib::Params& form) {
  return AndererRechner(b.port).post(pfad, form, cookie_von(b));
}

// The same for a GET.
inline httplib::Result fremd_get(const Browser& b, const std::string& pfad) {
  return AndererRechner(b.port).get(pfad, cookie_von(b));
}

// Another program listening on a loopback port of its own.
class Lauscher {
 public:
  Lauscher() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (fd_ == INVALID_SOCKET || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) != 0)
      throw std::runtime_error("Lauscher: kein Port");
    port_ = ntohs(a.sin_port);
  }
  ~Lauscher() { sockel_schliessen(fd_); }
  Lauscher(const Lauscher&) = delete;
  Lauscher& operator=(const Lauscher&) = delete;
  int port() const { return port_; }

 private:
  socket_t fd_ = INVALID_SOCKET;
  int port_ = 0;
};

// The answer's body holds the text exactly as written (HTML as sent).
inline bool im_body(const httplib::Result& r, const std::string& text) {
  return r && r->body.find(text) != std::string::npos;
}

}  // namespace taverdo::test
