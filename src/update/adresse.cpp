// Web addresses of the update: splitting and the address test.
#include "update/adresse.h"

#include "common/text.h"
#include "update/konstanten.h"

namespace taverdo {

// Cuts the address from left to right using views into url; only the parts stored in the result
// are copied, so it stays valid after url is gone.
std::optional<Adresse> adresse_zerlegen(std::string_view url) {
  auto trenner = url.find("://");
  if (trenner == std::string_view::npos || trenner == 0) return std::nullopt;
  Adresse a;
  a.schema = lower_ascii(url.substr(0, trenner));
  for (char c : a.schema) {
    bool erlaubt = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!erlaubt) return std::nullopt;
  }
  std::string_view rest = url.substr(trenner + 3);
  // The host part must end here before "@" and ":" are searched for, or such characters in a path
  // or query would shift the host.
  auto ende = rest.find_first_of("/?#");
  std::string_view ort = rest.substr(0, ende);
  std::string_view pfad = ende == std::string_view::npos ? std::string_view() : rest.substr(ende);
  if (auto raute = pfad.find('#'); raute != std::string_view::npos) pfad = pfad.substr(0, raute);

  // user:password@ belongs to neither host nor port.
  if (auto at = ort.rfind('@'); at != std::string_view::npos) ort = ort.substr(at + 1);
  std::string_view host = ort, port;
  // Colons inside the brackets belong to the address: "[::1]:8080" gives host "::1" and port
  // "8080".
  if (!ort.empty() && ort.front() == '[') {
    auto zu = ort.find(']');
    if (zu == std::string_view::npos) return std::nullopt;
    host = ort.substr(1, zu - 1);
    std::string_view danach = ort.substr(zu + 1);
    if (!danach.empty()) {
      if (danach.front() != ':') return std::nullopt;
      port = danach.substr(1);
    }
  } else if (auto dp = ort.rfind(':'); dp != std::string_view::npos) {
    host = ort.substr(0, dp);
    port = ort.substr(dp + 1);
  }
  if (host.empty()) return std::nullopt;
  a.host = lower_ascii(host);

  // A bare colon after the host also ends up here and gets the default.
  if (port.empty()) {
    a.port = a.schema == "https" ? 443 : 80;
  } else {
    // Five digits keep p at 99999 or less; "000443" is refused too.
    if (port.size() > 5) return std::nullopt;
    int p = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) return std::nullopt;
    a.port = p;
  }
  // A query directly after the host gets its slash: "?x=1" becomes "/?x=1".
  a.ziel = pfad.empty() || pfad.front() != '/' ? "/" + std::string(pfad) : std::string(pfad);
  return a;
}

bool update_adresse_ok(const std::string& url, const std::string& quelle) {
  auto a = adresse_zerlegen(url);
  if (!a) return false;
  // Settles every http address, so a host from UPDATE_HOSTS or quelle does not pass without https.
  if (a->schema == "http") return a->host == "127.0.0.1" || a->host == "localhost";
  if (a->schema != "https") return false;
  for (const char* h : UPDATE_HOSTS)
    if (a->host == h) return true;
  // Only the hosts are compared, not port or path; a quelle that cannot be split matches nothing.
  auto q = adresse_zerlegen(quelle);
  return q && a->host == q->host;
}

}  // namespace taverdo
