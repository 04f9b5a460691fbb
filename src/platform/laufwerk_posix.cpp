// POSIX implementation of the drive comparison: the device number of the
// file systems, which also tells a folder mounted from elsewhere apart.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/laufwerk.h"

namespace fs = std::filesystem;

namespace taverdo::plattform {

namespace {

// The device of the path or of its nearest existing folder.
std::optional<dev_t> geraet(const std::string& pfad) {
  fs::path p = fs::absolute(fs::path(pfad));
  while (true) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
}

}  // namespace

bool gleiches_laufwerk(const std::string& a, const std::string& b) {
  try {
    auto x = geraet(a), y = geraet(b);
    return !x || !y || *x == *y;
  } catch (...) {
    return true;
  }
}

}  // namespace taverdo::plattform
