// Windows implementation of the drive comparison: the volume mount point of
// each path (GetVolumePathNameW), which is "C:\", a mounted folder or the
// share of a network path.
#ifdef _WIN32

#include "platform/windows_api.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>

#include "platform/laufwerk.h"
#include "platform/windows_text.h"

namespace taverdo::plattform {

namespace {

std::optional<std::wstring> volume(const std::string& pfad) {
  std::wstring w = breit(pfad);
  if (w.empty()) return std::nullopt;
  std::wstring ergebnis(MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(w.c_str(), ergebnis.data(), static_cast<DWORD>(ergebnis.size()))) return std::nullopt;
  ergebnis.resize(wcslen(ergebnis.c_str()));
  std::transform(ergebnis.begin(), ergebnis.end(), ergebnis.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return ergebnis;
}

}  // namespace

bool gleiches_laufwerk(const std::string& a, const std::string& b) {
  auto x = volume(a), y = volume(b);
  return !x || !y || *x == *y;
}

}  // namespace taverdo::plattform

#endif  // _WIN32
