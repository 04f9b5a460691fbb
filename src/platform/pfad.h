// Paths between the program's UTF-8 text and the file system. Every path
// that the program builds, opens, shows or compares goes through here: on
// Windows a path made from a narrow string, and every narrow C or C++ file
// function, would read the bytes in the ANSI code page ("Büro" becomes
// "BÃ¼ro"); the conversion below goes through UTF-16. On POSIX systems the
// bytes stay as they are.
#pragma once
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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

// Renames von over nach, replacing it. On Windows a file that another
// thread or program has open for reading (without FILE_SHARE_DELETE, as the
// C runtime opens files; a virus scanner) cannot be replaced for that
// moment: the rename is tried again for up to a second before it fails.
inline void ersetzen_umbenennen(const std::filesystem::path& von, const std::filesystem::path& nach,
                                std::error_code& ec) {
  std::filesystem::rename(von, nach, ec);
#ifdef _WIN32
  for (int versuch = 0; ec == std::errc::permission_denied && versuch < 40; ++versuch) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ec.clear();
    std::filesystem::rename(von, nach, ec);
  }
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
