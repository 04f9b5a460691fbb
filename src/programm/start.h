// The start-up sequence of the program (main) and its console commands.
#pragma once
#include <string>
#include <vector>

namespace taverdo {

// The whole program: database path, schema update, command or server.
int programm_starten(const std::vector<std::string>& args);

// The start-time schema update of the active database (warning only).
void schema_beim_start();

}  // namespace taverdo
