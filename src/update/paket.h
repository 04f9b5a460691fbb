// The update package: building it for publishing, and taking the program
// file out of a download.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace taverdo {

// The name of the program file inside every package.
std::string paket_eintrag();

// exe_aus_paket: the program file of a download. A ZIP (local-file
// signature "PK\3\4") must hold exactly one file ending in ".exe" of at most
// UPDATE_MAX_GROESSE bytes, which is unpacked; anything else is the program
// file itself. Either must begin like a program file. Throws UpdateFehler
// with the German message.
std::string exe_aus_paket(std::string bytes);

// Builds the package of the program file: the folder "update" beside it
// with "Taverdo-{APP_VERSION}.zip" (the file under the entry name
// "Taverdo.exe", deflated) and "ANLEITUNG.txt". Returns the folder; throws
// std::runtime_error with the reason.
std::string update_paket_erstellen(const std::string& programm);

// --update-paket <file>: builds an update package; exit status.
int update_paket_befehl(const std::vector<std::string>& args);

}  // namespace taverdo
