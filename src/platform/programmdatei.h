// What the operating system says about a program file: its Authenticode
// signature and whether its first bytes are those of this system's program
// files. platform/programmdatei_windows.cpp and programmdatei_posix.cpp
// implement it; the build picks one.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace taverdo {

// The result of a signature query: the signature's status ("Valid",
// "NotSigned", ...) and its signer certificate's thumbprint, both trimmed.
struct Signatur {
  std::string status;
  std::string fingerabdruck;
};

// signatur: queries the signature of the file, waiting at most frist.
// Windows: PowerShell's Get-AuthenticodeSignature, the path handed over in
// VVZ_DATEI; a system without PowerShell gives ("NotSigned", ""). A query
// that cannot run or does not end in time throws std::runtime_error with a
// German message.
Signatur signatur(const std::string& pfad, std::chrono::milliseconds frist);

// True when the bytes begin like a program file of this system (Windows:
// "MZ").
bool ist_programmdatei(std::string_view bytes);

}  // namespace taverdo
