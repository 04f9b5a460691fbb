// Whole files with UTF-8 paths, under the names the update and the backups
// use: read, replace, and the path conversion of platform/pfad.h.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/pfad.h"

namespace taverdo {

inline std::filesystem::path dateipfad(std::string_view utf8) { return plattform::pfad(utf8); }
inline std::string pfadtext(const std::filesystem::path& p) { return plattform::pfadtext(p); }

// Writes the bytes to the file, replacing it; throws std::runtime_error
// with the system's text.
void datei_ersetzen_mit(const std::string& pfad, std::string_view bytes);

// Reads a whole file; throws std::runtime_error with the system's text.
std::string datei_einlesen(const std::string& pfad);

}  // namespace taverdo
