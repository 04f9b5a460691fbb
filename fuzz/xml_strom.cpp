// Fuzz target: the XML stream of the import, fed in pieces of varying size
// as the archive unpacks them. Whatever the bytes, it ends with events or
// with ImportFehler, never nested deeper than its bound, every text and
// name it reports is valid UTF-8, and the same bytes in one piece give the
// same events.
#include "import/xml_strom.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/pruefen.h"
#include "import/grenzen.h"

using namespace taverdo;

namespace {

class Mitschrift : public XmlLeser {
 public:
  std::string ereignisse;
  size_t tiefe = 0;
  void anfang(std::string_view name, const char** attribute) override {
    ++tiefe;
    fuzz::muss(tiefe <= XML_TIEFE_MAX, "tiefer als die Grenze");
    fuzz::muss(fuzz::gueltiges_utf8(name), "Name kein UTF-8");
    ereignisse += "<" + std::string(name);
    for (size_t i = 0; attribute[i]; i += 2) {
      fuzz::muss(fuzz::gueltiges_utf8(attribute[i + 1]), "Attribut kein UTF-8");
      ereignisse += " " + std::string(attribute[i]) + "=" + attribute[i + 1];
    }
    ereignisse += ">";
  }
  void ende(std::string_view name) override {
    --tiefe;
    ereignisse += "</" + std::string(name) + ">";
  }
  void text(std::string_view s) override { ereignisse += s; }
};

// The events of the bytes read in pieces of the given size, and whether
// the reading ended without a refusal.
std::pair<std::string, bool> lesen(std::string_view bytes, size_t stueck) {
  Mitschrift m;
  bool gut = true;
  try {
    XmlStrom s(m);
    for (size_t i = 0; i < bytes.size(); i += stueck)
      s.lesen(bytes.data() + i, std::min(stueck, bytes.size() - i));
    s.ende();
  } catch (const ImportFehler&) {
    gut = false;
  }
  if (gut) fuzz::muss(fuzz::gueltiges_utf8(m.ereignisse), "Text kein UTF-8");
  return {m.ereignisse, gut};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  std::string_view bytes(reinterpret_cast<const char*>(daten), groesse);
  auto ganz = lesen(bytes, bytes.size() + 1);
  auto stuecke = lesen(bytes, 1 + groesse % 7);
  fuzz::muss(ganz.second == stuecke.second, "in Stücken anders angenommen als am Stück");
  if (ganz.second) fuzz::muss(ganz.first == stuecke.first, "in Stücken andere Ereignisse als am Stück");
  return 0;
}
