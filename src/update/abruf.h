// Fetching a document or a download over HTTP(S) for the update.
#pragma once
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "update/konstanten.h"

namespace taverdo {

// A fetch that failed; what() is the text shown to the administrator.
class AbrufFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// _hole: GET with the User-Agent "Taverdo/{APP_VERSION}", the time-out for
// connecting and for every read. Redirects are followed here, at most
// WEITERLEITUNGEN_MAX of them, and every address on the way must pass the
// address test against quelle (the update-information address); HTTPS is
// never left for plain HTTP. More than limit bytes fail with "Datei zu
// groß"; HTTP, network and time-out errors with the client's text. Returns
// the body.
std::string holen(const std::string& url, std::size_t limit, const std::string& quelle,
                  std::chrono::milliseconds zeitlimit = NETZ_ZEITLIMIT);

// WEITERLEITUNGEN_MAX: redirects followed in one fetch.
inline constexpr int WEITERLEITUNGEN_MAX = 5;

// Trusts the certificates of this PEM text in addition to the system's for
// every later fetch of this process. Only the program's own code can call it
// (no setting or variable leads here): tests trust their local server.
void zusaetzlich_vertrauen(const std::string& pem);

}  // namespace taverdo
