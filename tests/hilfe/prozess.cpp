// The parts of the successor guard that are the same on every system; how
// a process is found, held, awaited and ended lies in prozess_posix.cpp and
// prozess_windows.cpp.
#include "hilfe/prozess.h"

#include <filesystem>
#include <utility>

#include "hilfe/prozess_zeit.h"
#include "platform/pfad.h"

namespace taverdo::test {

using namespace prozess_zeit;

Nachfolger::Nachfolger(LaufendesProgramm* alt, std::string warte_auf, std::string programm)
    : alt_(alt), warte_auf_(std::move(warte_auf)), programm_(std::move(programm)) {}

Nachfolger::Nachfolger(LaufendesProgramm& alt)
    : Nachfolger(&alt, "--warte-auf=" + std::to_string(alt.pid()), {}) {}

Nachfolger Nachfolger::der_datei(const std::string& programm) {
  return Nachfolger(nullptr, {},
                    plattform::pfadtext(std::filesystem::weakly_canonical(plattform::pfad(programm))));
}

Nachfolger::Nachfolger(Nachfolger&& n) noexcept
    : alt_(n.alt_),
      warte_auf_(std::move(n.warte_auf_)),
      programm_(std::move(n.programm_)),
      pid_(n.pid_),
      griff_(n.griff_) {
  n.alt_ = nullptr;
  n.warte_auf_.clear();
  n.programm_.clear();
  n.pid_ = -1;
  n.griff_ = -1;
}

Nachfolger::~Nachfolger() {
  if (warte_auf_.empty() && programm_.empty()) return;  // moved from
  try {
    beenden();
  } catch (...) {
    // A destructor must not throw; the check after the test reports what is left.
  }
}

bool Nachfolger::finden(double sekunden) {
  auto bis = frist(sekunden);
  while (!suchen()) {
    if (Uhr::now() >= bis) {
      nicht_eingetreten(sekunden, "ein vom Programm gestarteter Prozess " + (warte_auf_.empty() ? programm_ : warte_auf_));
      return false;
    }
    kurz_warten();
  }
  return true;
}

}  // namespace taverdo::test
