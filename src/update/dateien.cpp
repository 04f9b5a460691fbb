// The program files of the self-update and the tidy-up at start.
#include "update/dateien.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "platform/pfad.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "update/update.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

constexpr int AUFRAEUM_VERSUCHE = 10;

// Moves the previous program file to ".vorher" and removes a leftover
// download; false on a file error.
bool aufraeumen_versuch(const Programmdateien& d) {
  std::error_code ec;
  const fs::path alt = plattform::pfad(d.alt), vorher = plattform::pfad(d.vorher), neu = plattform::pfad(d.neu);
  if (fs::exists(alt, ec)) {
    // One generation only: the older way back gives way.
    fs::remove(vorher, ec);
    if (ec) return false;
    fs::rename(alt, vorher, ec);
    if (ec) return false;
  }
  if (ec) return false;
  if (fs::exists(neu, ec)) {
    fs::remove(neu, ec);
    if (ec) return false;
  }
  return !ec;
}

}  // namespace

Programmdateien programmdateien(const std::string& programm) {
  std::string stamm = programm, endung;
  if (endet_mit(lower_ascii(programm), ".exe")) {
    stamm = programm.substr(0, programm.size() - 4);
    endung = ".exe";
  }
  return {programm, stamm + ".neu" + endung, stamm + ".alt" + endung, stamm + ".vorher" + endung};
}

void update_aufraeumen() {
  // A development build has no program file of its own to exchange.
  if (!ist_paketiert()) return;
  try {
    const Programmdateien d = programmdateien(programm_datei());
    for (int versuch = 1; versuch <= AUFRAEUM_VERSUCHE; ++versuch) {
      if (aufraeumen_versuch(d)) return;
      // The old process may still hold its file for a moment.
      if (versuch < AUFRAEUM_VERSUCHE) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  } catch (...) {
    // The program starts anyway; the next start tries again.
  }
}

void nach_update_aufraeumen() { update_aufraeumen(); }

}  // namespace taverdo
