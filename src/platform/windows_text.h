// UTF-8 <-> UTF-16 at the boundary of the Windows API. Included only by the
// Windows sources of the program (after <windows.h>).
#pragma once
#ifdef _WIN32
#include <climits>
#include <string>

namespace taverdo::plattform {

// UTF-8 -> UTF-16. Invalid sequences become U+FFFD (no MB_ERR_INVALID_CHARS).
inline std::wstring breit(const std::string& s) {
  if (s.empty() || s.size() > static_cast<size_t>(INT_MAX)) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
inline std::string schmal(const std::wstring& w) {
  if (w.empty() || w.size() > static_cast<size_t>(INT_MAX)) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace taverdo::plattform
#endif
