// Windows implementation of the rights test (IsUserAnAdmin of shell32) and
// of the expansion of %NAME% (the variables read as UTF-16).
#ifdef _WIN32

#include "platform/windows_api.h"
// shlobj.h needs the types of windows.h.
#include <shlobj.h>

#include <climits>
#include <optional>
#include <string>

#include "platform/plattform.h"
#include "platform/rechte.h"
#include "platform/windows_text.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif

namespace taverdo::plattform {

namespace {

}  // namespace

bool hat_adminrechte() {
  // Windows answers for the token of this process: with User Account
  // Control only an elevated start ("Als Administrator ausführen") counts.
  return IsUserAnAdmin() != FALSE;
}

std::string umgebung_expandieren(const std::string& text) {
  // By hand rather than ExpandEnvironmentStringsW, whose handling of a
  // name that is not set differs between Windows versions and wine ("50%
  // und %X%"): a sign that opens no set name stays, and the next one may
  // open the next name. Names are looked up as Windows does, ignoring case.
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

#endif  // _WIN32
