// The program files of the self-update beside the running one, and the
// file operations on them with UTF-8 paths.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/pfad.h"

namespace taverdo {

// The generations of the program file. On Windows the stem is the name
// without ".exe", and each generation ends in ".exe" again
// (Taverdo.neu.exe); a program file without that ending (POSIX) gets the
// generations without it (taverdo.neu).
struct Programmdateien {
  std::string datei;   // the program file
  std::string neu;     // the download, until it is moved into place
  std::string alt;     // the old program file, moved aside by the installation
  std::string vorher;  // the previous version, kept as a way back
};
Programmdateien programmdateien(const std::string& programm);

// The path conversion of the platform layer, under the names the update
// and backup code use.
inline std::filesystem::path dateipfad(std::string_view utf8) { return plattform::pfad(utf8); }
inline std::string pfadtext(const std::filesystem::path& p) { return plattform::pfadtext(p); }

// Writes the bytes to the file, replacing it; throws std::runtime_error
// with the system's text.
void datei_ersetzen_mit(const std::string& pfad, std::string_view bytes);

// Reads a whole file; throws std::runtime_error with the system's text.
std::string datei_einlesen(const std::string& pfad);

}  // namespace taverdo
