// Steps of the installation of a new program file that are worth knowing
// on their own.
#pragma once
#include "platform/programmdatei.h"
#include "update/dateien.h"

namespace taverdo {

// The signature comparison: when the running program file is validly
// signed, the new one must be validly signed by the same certificate;
// otherwise no signature test is made.
bool signatur_passt(const Signatur& laufend, const Signatur& neu);

// The exchange: ".alt" removed, the program file moved to ".alt", ".neu"
// moved to the program file's name; when that last move fails, the old
// file goes back under its name. Throws std::runtime_error with the
// system's text.
void programm_tauschen(const Programmdateien& d);

}  // namespace taverdo
