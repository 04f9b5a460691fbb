// Paths between the program's UTF-8 text and the file system. Every path
// that the program builds, opens, shows or compares goes through here: on
// Windows a path made from a narrow string, and every narrow C or C++ file
// function, would read the bytes in the ANSI code page ("Büro" becomes
// "BÃ¼ro"); the conversion below goes through UTF-16. On POSIX systems the
// bytes stay as they are.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace taverdo::plattform {

// The path that the UTF-8 text names.
inline std::filesystem::path pfad(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as UTF-8 text.
inline std::string pfadtext(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Opens a C stream (fopen modes) on the file that the UTF-8 text names.
inline std::FILE* datei_oeffnen(const std::string& utf8, const char* modus) {
#ifdef _WIN32
  const std::wstring m(modus, modus + std::char_traits<char>::length(modus));
  return _wfopen(pfad(utf8).c_str(), m.c_str());
#else
  return std::fopen(utf8.c_str(), modus);
#endif
}

// The line end of text files that people open in an editor: CR LF on
// Windows (Notepad), LF elsewhere.
#ifdef _WIN32
inline constexpr const char* ZEILENENDE = "\r\n";
#else
inline constexpr const char* ZEILENENDE = "\n";
#endif

}  // namespace taverdo::plattform
