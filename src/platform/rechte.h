// Rights of the running process and the expansion of environment variables
// in paths written the Windows way.
#pragma once
#include <string>

namespace taverdo::plattform {

// True when the process runs with administrator rights (Windows:
// IsUserAnAdmin of shell32); false on other systems and when the call fails.
bool hat_adminrechte();

// Replaces every %NAME% of a set environment variable by its value; names
// that are not set, and single per cent signs, stay as they are.
std::string umgebung_expandieren(const std::string& text);

}  // namespace taverdo::plattform
