// A browser on another computer of the office network, as the program sees
// it: its connections come from a loopback address other than 127.0.0.1,
// which the program does not count as the server itself. Runs anywhere the
// loopback device is up, in a container or a private network namespace too.
#pragma once
#include <httplib.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "hilfe/sockel.h"

namespace taverdo::test {

// The whole of 127.0.0.0/8 is loopback, so a client bound to this address
// reaches the test server on 127.0.0.1 and arrives with this address.
constexpr const char* FREMDE_ADRESSE = "127.0.0.2";

class AndererRechner {
 public:
  // The server on 127.0.0.1 at the port. Throws when the address cannot be
  // used as a sender here: a test must fail then, not pass unseen.
  explicit AndererRechner(int port) : port_(port) {
    socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = absender();
    bool ok = s != INVALID_SOCKET && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s != INVALID_SOCKET) sockel_schliessen(s);
    if (!ok)
      throw std::runtime_error(std::string("Absenderadresse ") + FREMDE_ADRESSE +
                               " nicht nutzbar: der Zugriff von einem anderen Rechner ist nicht prüfbar");
  }

  // GET and POST as that browser; cookie: a Cookie header value, e.g. that
  // of a browser signed in at the server. A POST names the address it used
  // as its Origin, as a browser does.
  httplib::Result get(const std::string& pfad, const std::string& cookie = {}) {
    return senden([&](httplib::Client& c) { return c.Get(pfad.c_str(), kopf(cookie, false)); });
  }
  httplib::Result post(const std::string& pfad, const httplib::Params& form, const std::string& cookie = {}) {
    return senden([&](httplib::Client& c) { return c.Post(pfad.c_str(), kopf(cookie, true), form); });
  }

 private:
  static sockaddr_in absender() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, FREMDE_ADRESSE, &a.sin_addr);
    return a;
  }

  template <class F>
  httplib::Result senden(F anfrage) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    c.set_follow_location(false);
    c.set_keep_alive(false);
    // Bound before the connection is made; the system picks the local port.
    auto fehlgeschlagen = std::make_shared<std::atomic<bool>>(false);
    c.set_socket_options([fehlgeschlagen](socket_t s) {
      sockaddr_in a = absender();
      if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) *fehlgeschlagen = true;
    });
    auto r = anfrage(c);
    // Sent from 127.0.0.1 after all, it would prove nothing.
    if (*fehlgeschlagen) return httplib::Result(nullptr, httplib::Error::BindIPAddress);
    return r;
  }

  httplib::Headers kopf(const std::string& cookie, bool post) const {
    httplib::Headers h;
    if (post) h.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
    if (!cookie.empty()) h.emplace("Cookie", cookie);
    return h;
  }

  int port_;
};

}  // namespace taverdo::test
