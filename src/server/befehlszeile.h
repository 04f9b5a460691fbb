// The command line before anything runs: the usage text for --help, -h and
// /?, and the check that every option is one the program knows.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace taverdo {

// True when the arguments ask for the usage text.
bool hilfe_verlangt(const std::vector<std::string>& args);

// The usage text: the forms of the command line, the environment variables
// and where the settings file lies.
std::string hilfe_text();

// The first argument that looks like an option (begins with "-") and is
// none the program knows, or nothing. Values after --update-paket and
// --sicherung are values, whatever they begin with.
std::optional<std::string> unbekannte_option(const std::vector<std::string>& args);

// Runs before the database is touched: the usage text (status 0), a German
// error for an unknown option (status 2), or nothing when the start goes on.
std::optional<int> befehlszeile_pruefen(const std::vector<std::string>& args);

}  // namespace taverdo
