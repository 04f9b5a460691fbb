// Fuzz target: the reader of the task definition that the Task Scheduler
// reports (schtasks /Query /XML): any text, also no XML at all, gives a
// state, never a crash.
#include <cstddef>
#include <cstdint>

#include "fuzz/pruefen.h"
#include "setup/autostart.h"

using namespace taverdo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  AutostartStatus st;
  st.vorhanden = true;
  auto r = status_aus_xml(fuzz::als_text(daten, groesse), st, "C:\\Taverdo\\Taverdo.exe");
  fuzz::muss(r.vorhanden, "vorhandene Aufgabe verschwunden");
  fuzz::muss(!r.passt || r.unbekannt.empty(), "unbekannter Zustand passt");
  return 0;
}
