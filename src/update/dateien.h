// The program files of the self-update beside the running one. Reading and
// writing them goes through platform/datei.h.
#pragma once
#include <string>

#include "platform/datei.h"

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

}  // namespace taverdo
