// The console command --sicherung ZIEL.
#pragma once
#include <string>
#include <vector>

namespace taverdo {

// --sicherung ZIEL: a consistent copy of the active database; exit status.
int sicherung_befehl(const std::vector<std::string>& args);

}  // namespace taverdo
