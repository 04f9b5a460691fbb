// Fuzz target: the verzeichnis.ini reader, and its round trip through the
// writer: what was read, written and read again is the same.
#include <cstddef>
#include <cstdint>

#include "fuzz/pruefen.h"
#include "server/einstellungen.h"

using namespace taverdo;

namespace {

bool gleich(const Ini& a, const Ini& b) {
  if (a.abschnitte.size() != b.abschnitte.size()) return false;
  for (size_t i = 0; i < a.abschnitte.size(); ++i)
    if (a.abschnitte[i].name != b.abschnitte[i].name || a.abschnitte[i].werte != b.abschnitte[i].werte)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  Ini ini = ini_parsen(fuzz::als_text(daten, groesse));
  for (const auto& a : ini.abschnitte)
    for (const auto& [k, v] : a.werte) {
      fuzz::muss(fuzz::gueltiges_utf8(k) && fuzz::gueltiges_utf8(v), "gelesener Wert ist gültiges UTF-8");
      auto w = ini.wert(a.name, k);
      fuzz::muss(w.has_value(), "gelesener Schlüssel nicht zu finden");
    }
  std::string text = ini_text(ini);
  Ini wieder = ini_parsen(text);
  fuzz::muss(gleich(ini, wieder), "lesen → schreiben → lesen ändert den Inhalt");
  fuzz::muss(ini_text(wieder) == text, "zweites Schreiben gibt einen anderen Text");
  return 0;
}
