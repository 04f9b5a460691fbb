// Program files on POSIX systems, which have no PowerShell and run ELF
// program files.
#include "platform/programmdatei.h"

namespace taverdo {

Signatur signatur(const std::string&, std::chrono::milliseconds) { return {"NotSigned", ""}; }

bool ist_programmdatei(std::string_view bytes) {
  return bytes.substr(0, 4) == std::string_view(
                                   "\x7F"
                                   "ELF",
                                   4);
}

}  // namespace taverdo
