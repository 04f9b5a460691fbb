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

// _hole: GET with the User-Agent "Taverdo/{APP_VERSION}", redirects followed,
// the time-out for connecting and for every read. More than limit bytes
// fail with "Datei zu groß"; HTTP, network and time-out errors with the
// client's text. Returns the body.
std::string holen(const std::string& url, std::size_t limit,
                  std::chrono::milliseconds zeitlimit = NETZ_ZEITLIMIT);

}  // namespace taverdo
