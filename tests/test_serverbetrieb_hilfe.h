// Helpers of the server-operation tests: a browser on "another computer"
// (a loopback source address other than 127.0.0.1, which the program does
// not count as the server itself) and a foreign program holding a port.
#pragma once
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>

#include "hilfe/testserver.h"

namespace taverdo::test {

// Linux routes all of 127.0.0.0/8 to the loopback device, so a client bound
// to 127.0.0.2 reaches the test server and arrives with that address.
constexpr const char* FREMDE_ADRESSE = "127.0.0.2";

// A POST from another computer with the cookies of a signed-in browser;
// Origin and Host name the address it used, as a browser sends them.
inline httplib::Result fremd_post(const Browser& b, const std::string& pfad, const httplib::Params& form) {
  httplib::Client c("127.0.0.1", b.port);
  c.set_interface(FREMDE_ADRESSE);
  c.set_read_timeout(30, 0);
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  httplib::Headers kopf{{"Origin", "http://127.0.0.1:" + std::to_string(b.port)}};
  if (!cookie.empty()) kopf.emplace("Cookie", cookie);
  return c.Post(pfad.c_str(), kopf, form);
}

// The same for a GET.
inline httplib::Result fremd_get(const Browser& b, const std::string& pfad) {
  httplib::Client c("127.0.0.1", b.port);
  c.set_interface(FREMDE_ADRESSE);
  c.set_read_timeout(30, 0);
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  httplib::Headers kopf;
  if (!cookie.empty()) kopf.emplace("Cookie", cookie);
  return c.Get(pfad.c_str(), kopf);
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
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) != 0)
      throw std::runtime_error("Lauscher: kein Port");
    port_ = ntohs(a.sin_port);
  }
  ~Lauscher() { ::close(fd_); }
  Lauscher(const Lauscher&) = delete;
  Lauscher& operator=(const Lauscher&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The answer's body holds the text exactly as written (HTML as sent).
inline bool im_body(const httplib::Result& r, const std::string& text) {
  return r && r->body.find(text) != std::string::npos;
}

}  // namespace taverdo::test
