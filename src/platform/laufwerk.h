// Whether two paths lie on the same drive (file system), so that the loss of
// that drive would take both. laufwerk_posix.cpp and laufwerk_windows.cpp
// implement it; the build picks one.
#pragma once
#include <string>

namespace taverdo::plattform {

// True when both paths (or, for a path that does not exist yet, its nearest
// existing folder) lie on the same drive; also true when that cannot be
// found out, so that a warning is rather shown than missed.
bool gleiches_laufwerk(const std::string& a, const std::string& b);

}  // namespace taverdo::plattform
