// Fetching for the update with cpp-httplib: TLS with certificate check,
// redirects, time-out and a byte limit enforced while the body arrives.
#include "update/abruf.h"

#include <httplib.h>

#include <string>

#include "server/konstanten.h"
#include "update/adresse.h"

namespace taverdo {

namespace {

constexpr const char* ZU_GROSS = "Datei zu groß";

// The client's error in words; httplib's own name of it in parentheses.
std::string fehlertext(httplib::Error e) {
  std::string name = httplib::to_string(e);
  switch (e) {
    case httplib::Error::Connection:
      return "Verbindung fehlgeschlagen (" + name + ")";
    case httplib::Error::ConnectionTimeout:
      return "Zeitüberschreitung beim Verbindungsaufbau (" + name + ")";
    case httplib::Error::Read:
      return "Lesefehler oder Zeitüberschreitung (" + name + ")";
    case httplib::Error::Write:
      return "Schreibfehler (" + name + ")";
    case httplib::Error::ExceedRedirectCount:
      return "Zu viele Weiterleitungen (" + name + ")";
    case httplib::Error::SSLConnection:
      return "TLS-Verbindung fehlgeschlagen (" + name + ")";
    case httplib::Error::SSLLoadingCerts:
      return "Zertifikate konnten nicht geladen werden (" + name + ")";
    case httplib::Error::SSLServerVerification:
      return "Zertifikat des Servers ungültig (" + name + ")";
    default:
      return "Netzwerkfehler (" + name + ")";
  }
}

// A Content-Length header beyond the limit, before any byte is read.
bool laenge_zu_gross(const httplib::Response& r, std::size_t limit) {
  if (!r.has_header("Content-Length")) return false;
  const std::string v = r.get_header_value("Content-Length");
  if (v.empty() || v.size() > 19) return !v.empty();
  unsigned long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n > limit;
}

}  // namespace

std::string holen(const std::string& url, std::size_t limit, std::chrono::milliseconds zeitlimit) {
  auto a = adresse_zerlegen(url);
  if (!a || (a->schema != "http" && a->schema != "https"))
    throw AbrufFehler("Ungültige Adresse „" + url + "“");
  std::string host = a->host.find(':') != std::string::npos ? "[" + a->host + "]" : a->host;
  httplib::Client cli(a->schema + "://" + host + ":" + std::to_string(a->port));
  cli.set_follow_location(true);
  cli.set_connection_timeout(zeitlimit);
  cli.set_read_timeout(zeitlimit);
  cli.set_write_timeout(zeitlimit);

  std::string body;
  int status = 0;
  bool zu_gross = false;
  httplib::Headers kopf{{"User-Agent", std::string("Taverdo/") + APP_VERSION}};
  auto res = cli.Get(
      a->ziel, kopf,
      [&](const httplib::Response& r) {
        // Called for the final answer only (redirects are followed before).
        status = r.status;
        if (status < 200 || status > 299) return false;
        if (laenge_zu_gross(r, limit)) {
          zu_gross = true;
          return false;
        }
        return true;
      },
      [&](const char* daten, size_t n) {
        if (n > limit - body.size()) {
          zu_gross = true;
          return false;
        }
        body.append(daten, n);
        return true;
      });
  if (zu_gross) throw AbrufFehler(ZU_GROSS);
  if (status != 0 && (status < 200 || status > 299))
    throw AbrufFehler("HTTP-Status " + std::to_string(status));
  if (!res) throw AbrufFehler(fehlertext(res.error()));
  return body;
}

}  // namespace taverdo
