// Whether this system's Task Scheduler is a real one. wine ships schtasks
// as a stub whose /Query and /Run report success for any task; a test that
// needs the scheduler to say no skips there. Decided by asking it, once.
#pragma once
#include <random>
#include <string>

#include "platform/befehl.h"

namespace taverdo::test {

// schtasks exists and answers a question about a task that nobody made
// as if the task were there.
inline bool aufgabenplanung_attrappe() {
  static const bool attrappe = [] {
    auto schtasks = plattform::systemprogramm("schtasks.exe");
    if (!schtasks) return false;
    const std::string name = "Taverdo-Test-gibt-es-nicht-" + std::to_string(std::random_device{}());
    auto e = plattform::befehl_ausfuehren({*schtasks, "/Query", "/TN", name}, 30);
    return e.beendet && e.code == 0;
  }();
  return attrappe;
}

inline constexpr const char* OHNE_AUFGABENPLANUNG =
    "die Aufgabenplanung hier ist eine Attrappe (schtasks meldet Erfolg für jede Aufgabe)";

}  // namespace taverdo::test
