// Windows implementation of the rights test (IsUserAnAdmin of shell32) and
// of the expansion of %NAME% (ExpandEnvironmentStringsW).
#ifdef _WIN32

#include "platform/windows_api.h"
// shlobj.h needs the types of windows.h.
#include <shlobj.h>

#include <climits>
#include <string>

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
  std::wstring ein = breit(text);
  if (ein.empty()) return text;
  DWORD n = ExpandEnvironmentStringsW(ein.c_str(), nullptr, 0);
  for (int versuch = 0; versuch < 4 && n > 0; ++versuch) {
    std::wstring aus(n, L'\0');
    DWORD m = ExpandEnvironmentStringsW(ein.c_str(), aus.data(), n);
    if (m == 0) break;
    if (m <= n) {
      aus.resize(m - 1);  // m counts the terminating zero
      return schmal(aus);
    }
    n = m;  // a variable grew in between
  }
  return text;
}

}  // namespace taverdo::plattform

#endif  // _WIN32
