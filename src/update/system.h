// What the self-update needs from the operating system: the Authenticode
// signature of a program file, the header of this system's program files
// and the local time. update/system_windows.cpp and update/system_posix.cpp
// implement it; the build picks one.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

namespace taverdo {

// The result of a signature query: the signature's status ("Valid",
// "NotSigned", ...) and its signer certificate's thumbprint, both trimmed.
struct Signatur {
  std::string status;
  std::string fingerabdruck;
};

// signatur: queries the signature of the file. Windows: PowerShell's
// Get-AuthenticodeSignature, the path handed over in VVZ_DATEI; a system
// without PowerShell gives ("NotSigned", "").
Signatur signatur(const std::string& pfad);

// True when the bytes begin like a program file of this system (Windows:
// "MZ").
bool ist_programmdatei(std::string_view bytes);

// The local calendar time of the moment.
std::tm lokalzeit(std::time_t t);

}  // namespace taverdo
