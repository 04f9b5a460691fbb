// The uploaded file of a multipart form, as the frame hands the request over.
#pragma once
#include <optional>
#include <string>

#include "server/anfrage.h"

namespace taverdo {

struct HochgeladeneDatei {
  std::string name;    // the file name the browser sent (invalid UTF-8 replaced)
  std::string inhalt;  // the bytes
};

// The file of this form field; nothing when none was chosen (no part, or an
// empty part without file name).
std::optional<HochgeladeneDatei> hochgeladene_datei(const Anfrage& a, const std::string& feld);

}  // namespace taverdo
