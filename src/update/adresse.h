// Web addresses of the update: their parts, and which addresses the update
// may fetch from.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace taverdo {

// The parts of an absolute http(s) address.
struct Adresse {
  std::string schema;  // lower case
  std::string host;    // lower case, an IPv6 address without brackets
  int port = 0;        // given, or the scheme's default (80, 443)
  std::string ziel;    // path and query, at least "/"; no fragment
};

// The parts of the address, or nothing when it is not of the form
// scheme://host[:port][/path][?query][#fragment] with a host.
std::optional<Adresse> adresse_zerlegen(std::string_view url);

// update_adresse_ok: the address may be fetched when its host is one of
// UPDATE_HOSTS or the host of the update-information address quelle and its
// scheme is https, or its scheme is http and its host is 127.0.0.1 or
// localhost (a local test server).
bool update_adresse_ok(const std::string& url, const std::string& quelle);

}  // namespace taverdo
