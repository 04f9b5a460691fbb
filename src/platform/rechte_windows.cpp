// Windows implementation of the rights test (IsUserAnAdmin of shell32).
#ifdef _WIN32

#include "platform/windows_api.h"
// shlobj.h needs the types of windows.h.
#include <shlobj.h>

#include "platform/rechte.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif

namespace taverdo::plattform {

bool hat_adminrechte() {
  // Windows answers for the token of this process: with User Account
  // Control only an elevated start ("Als Administrator ausführen") counts.
  return IsUserAnAdmin() != FALSE;
}

}  // namespace taverdo::plattform

#endif  // _WIN32
