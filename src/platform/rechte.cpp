// The expansion of %NAME%, the same on every system. By hand rather than
// with ExpandEnvironmentStringsW, whose handling of a name that is not set
// differs between Windows versions and wine ("50% und %X%"): a sign that
// opens no set name stays, and the next one may open the next name. The
// variables are read through the platform layer (on Windows as UTF-16 and
// ignoring case, as Windows looks them up).
#include <optional>
#include <string>

#include "platform/plattform.h"
#include "platform/rechte.h"

namespace taverdo::plattform {

std::string umgebung_expandieren(const std::string& text) {
  std::string r;
  size_t i = 0;
  while (i < text.size()) {
    size_t auf = text.find('%', i);
    if (auf == std::string::npos) break;
    size_t zu = text.find('%', auf + 1);
    if (zu == std::string::npos) break;
    std::string name = text.substr(auf + 1, zu - auf - 1);
    std::optional<std::string> wert = name.empty() ? std::nullopt : umgebung(name);
    if (wert) {
      r.append(text, i, auf - i);
      r += *wert;
      i = zu + 1;
    } else {
      r.append(text, i, zu - i);
      i = zu;
    }
  }
  r.append(text, i, std::string::npos);
  return r;
}

}  // namespace taverdo::plattform
