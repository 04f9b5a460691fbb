// POSIX implementation of the rights test and the expansion of %NAME%:
// administrator rights in the Windows sense do not exist here.
#include <cstdlib>

#include "platform/rechte.h"

namespace taverdo::plattform {

bool hat_adminrechte() { return false; }

std::string umgebung_expandieren(const std::string& text) {
  std::string r;
  size_t i = 0;
  while (i < text.size()) {
    size_t auf = text.find('%', i);
    if (auf == std::string::npos) break;
    size_t zu = text.find('%', auf + 1);
    if (zu == std::string::npos) break;
    std::string name = text.substr(auf + 1, zu - auf - 1);
    const char* wert = name.empty() ? nullptr : std::getenv(name.c_str());
    if (wert) {
      r.append(text, i, auf - i);
      r += wert;
      i = zu + 1;
    } else {
      // Not a variable: the first sign stays, the second may open the next.
      r.append(text, i, zu - i);
      i = zu;
    }
  }
  r.append(text, i, std::string::npos);
  return r;
}

}  // namespace taverdo::plattform
