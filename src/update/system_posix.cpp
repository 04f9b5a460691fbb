// The self-update's system functions on POSIX systems, which have no
// PowerShell and run ELF program files.
#include <ctime>

#include "update/system.h"

namespace taverdo {

Signatur signatur(const std::string&) { return {"NotSigned", ""}; }

bool ist_programmdatei(std::string_view bytes) {
  return bytes.substr(0, 4) == std::string_view(
                                   "\x7F"
                                   "ELF",
                                   4);
}

std::tm lokalzeit(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace taverdo
