// Console paths: the error stop, the Enter wait of a packaged run.
#pragma once
#include <string>

namespace taverdo {

// Writes an empty line and "FEHLER: " + text to the error stream; packaged,
// waits for Enter; then ends the process with status 1.
[[noreturn]] void fehler_beenden(const std::string& text);

// Console preparation: line-flushed streams, Quick Edit off and the window
// title on Windows.
void konsole_vorbereiten();

// copyright_text: "© {year} {HERSTELLER}".
std::string copyright_text();

}  // namespace taverdo
