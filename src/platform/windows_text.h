// Small helpers at the boundary of the Windows API: UTF-8 <-> UTF-16, the
// system's error texts, command-line quoting and the environment block of a
// new process. Included only by the Windows sources of the program (after
// <windows.h>).
#pragma once
#ifdef _WIN32
#include <climits>
#include <string>
#include <vector>

#include "platform/plattform.h"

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

// The system's message for an error code, without the trailing line break.
inline std::string systemfehler(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD art = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(art, nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  if (w.empty()) return "Fehler " + std::to_string(code);
  return schmal(w);
}

// One argument as the C runtime's command-line parser reads it back:
// quotes around it when needed, backslashes doubled before a quote.
inline std::wstring argument_quoten(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring r = L"\"";
  for (size_t i = 0;; ++i) {
    size_t striche = 0;
    while (i < a.size() && a[i] == L'\\') {
      ++i;
      ++striche;
    }
    if (i == a.size()) {
      r.append(striche * 2, L'\\');
      break;
    }
    r.append(a[i] == L'"' ? striche * 2 + 1 : striche, L'\\');
    r.push_back(a[i]);
  }
  r.push_back(L'"');
  return r;
}

// The environment block of a new process (for CreateProcessW with
// CREATE_UNICODE_ENVIRONMENT): this one's, with the changes (a variable
// without a value is removed; names ignore case).
std::wstring umgebungsblock(const std::vector<UmgebungAenderung>& aenderungen);

}  // namespace taverdo::plattform
#endif
