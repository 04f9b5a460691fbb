// Reading the uploaded file from the request.
#include "import/upload.h"

#include "common/text.h"

namespace taverdo {

std::optional<HochgeladeneDatei> hochgeladene_datei(const Anfrage& a, const std::string& feld) {
  if (!a.req.has_file(feld)) return std::nullopt;
  const auto& teil = a.req.get_file_value(feld);
  if (teil.filename.empty() && teil.content.empty()) return std::nullopt;
  return HochgeladeneDatei{utf8_bereinigen(teil.filename), teil.content};
}

}  // namespace taverdo
