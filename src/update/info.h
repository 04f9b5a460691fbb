// The update-information document: reading its values (JSON, or text lines
// in a web page) and validating them.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "update/update.h"

namespace taverdo {

// update_info_lesen: the values version, url, sha256 and hinweis found in the
// document; a key that is absent is not in the map. A JSON document with a
// syntax error throws std::runtime_error with the parser's text.
std::map<std::string, std::string> update_info_lesen(std::string_view dokument);

// The validated information: version of the right form, sha256 of 64
// hexadecimal digits, url passing the address test against the
// update-information address quelle. Nothing when any of them fails.
std::optional<UpdateInfo> update_info_pruefen(const std::map<std::string, std::string>& werte,
                                              const std::string& quelle);

}  // namespace taverdo
