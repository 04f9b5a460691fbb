// Running a system tool and reading what it writes: both output streams are
// captured while it runs, it gets no window, and it is ended when it takes
// too long. Used for the Windows Task Scheduler tool.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace taverdo::plattform {

// What a run of a tool gave.
struct BefehlErgebnis {
  bool beendet = false;  // the tool was started and ended within the time limit
  long long code = -1;   // its exit code (POSIX: minus the signal that ended it)
  std::string aus;       // standard output, the bytes as written
  std::string fehler;    // standard error, the bytes as written
  std::string meldung;   // why it did not start or end (when !beendet)
};

// Runs befehl[0] (a full path; no command shell, no search) with the further
// arguments, without a window, with no standard input and no handle of this
// process inherited; both streams are read while it runs, so it never blocks
// on a full pipe. After zeitlimit seconds it is ended and the run counts as
// not ended; so does a tool that cannot be started, with the system's
// reason in meldung.
BefehlErgebnis befehl_ausfuehren(const std::vector<std::string>& befehl, double zeitlimit);

// The bytes a console tool wrote, as UTF-8: Windows decodes the console's
// OEM code page, other systems read UTF-8; bytes that do not decode become
// U+FFFD.
std::string konsolen_text(const std::string& bytes);

// Full path of a tool in the Windows system folder (%SystemRoot%\System32),
// so that a file of the same name in the program folder is never run;
// nothing on other systems.
std::optional<std::string> systemprogramm(const std::string& name);

}  // namespace taverdo::plattform
