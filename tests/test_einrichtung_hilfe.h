// Helpers for the setup-page tests: a second listener of the same server on
// this machine's network address (a request there does not come from
// 127.0.0.1, so it counts as another computer), a client for it, and small
// readers of the rendered pages.
#pragma once
#include <arpa/inet.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hilfe/testserver.h"
#include "server/routen.h"
#include "server/server.h"

// A namespace of their own: other test files have helpers of the same name.
namespace taverdo::test::einrichtung {

// The first IPv4 address of an interface that is up and not loopback.
inline std::optional<std::string> netzwerk_ipv4() {
  ifaddrs* liste = nullptr;
  if (getifaddrs(&liste) != 0) return std::nullopt;
  std::optional<std::string> ip;
  for (ifaddrs* i = liste; i && !ip; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) continue;
    if (std::string(text).rfind("127.", 0) == 0) continue;
    ip = text;
  }
  freeifaddrs(liste);
  return ip;
}

// The program's routes served once more on the network address, next to a
// TestServer (which must exist first: it fixes program folder and database).
class FremderZugang {
 public:
  explicit FremderZugang(const std::string& ip) : ip_(ip) {
    router_ = alle_routen();
    svr_ = server_bauen(router_);
    port_ = svr_->bind_to_any_port(ip_);
    if (port_ > 0) thread_ = std::thread([this] { svr_->listen_after_bind(); });
    for (int i = 0; i < 200 && port_ > 0 && !svr_->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FremderZugang() {
    svr_->stop();
    if (thread_.joinable()) thread_.join();
  }
  FremderZugang(const FremderZugang&) = delete;
  FremderZugang& operator=(const FremderZugang&) = delete;

  bool laeuft() const { return port_ > 0; }
  std::string host() const { return ip_ + ":" + std::to_string(port_); }

  // GET/POST as a browser on another computer; cookie: a Cookie header
  // value, e.g. taken from a Browser signed in at the server.
  httplib::Result get(const std::string& pfad, const std::string& cookie = {}) {
    return client().Get(pfad.c_str(), kopf(cookie, false));
  }
  httplib::Result post(const std::string& pfad, const httplib::Params& form, const std::string& cookie = {}) {
    return client().Post(pfad.c_str(), kopf(cookie, true), form);
  }

 private:
  httplib::Client client() const {
    httplib::Client c(ip_, port_);
    c.set_read_timeout(30, 0);
    c.set_follow_location(false);
    return c;
  }
  httplib::Headers kopf(const std::string& cookie, bool post) const {
    httplib::Headers h;
    if (post) h.emplace("Origin", "http://" + host());
    if (!cookie.empty()) h.emplace("Cookie", cookie);
    return h;
  }

  std::string ip_;
  Router router_;
  std::unique_ptr<httplib::Server> svr_;
  std::thread thread_;
  int port_ = -1;
};

// The Cookie header a Browser would send.
inline std::string cookie_kopf(const Browser& b) {
  std::string c;
  for (const auto& [k, v] : b.cookies) c += (c.empty() ? "" : "; ") + k + "=" + v;
  return c;
}

// HTML text as the page shows it (the entities mustache writes undone).
inline std::string entschaerft(std::string s) {
  const std::pair<const char*, const char*> ersetzungen[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [von, nach] : ersetzungen)
    for (size_t p; (p = s.find(von)) != std::string::npos;) s.replace(p, std::string(von).size(), nach);
  return s;
}

inline bool enthaelt_text(const httplib::Result& r, const std::string& text) {
  return r && entschaerft(r->body).find(text) != std::string::npos;
}

// The value attribute of the input with this name, or nothing.
inline std::optional<std::string> feldwert(const std::string& html, const std::string& name) {
  auto p = html.find("name=\"" + name + "\"");
  if (p == std::string::npos) return std::nullopt;
  auto anfang = html.rfind('<', p);
  auto ende = html.find('>', p);
  std::string tag = html.substr(anfang, ende - anfang);
  auto v = tag.find("value=\"");
  if (v == std::string::npos) return std::string();
  v += 7;
  return entschaerft(tag.substr(v, tag.find('"', v) - v));
}

}  // namespace taverdo::test::einrichtung
