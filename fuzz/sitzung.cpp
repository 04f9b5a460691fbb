// Fuzz target: the session cookie reader. The input is the request's Cookie
// header as a browser (or anyone) may send it, read by sitzung_laden against
// a real database with its session key; and, as a user name, the round trip
// through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/pruefen.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "users/sitzung.h"

using namespace taverdo;

namespace {
std::string schluessel;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char muster[] = "/tmp/taverdo-fuzz-sitzung-XXXXXX";
  const char* ordner = mkdtemp(muster);
  if (!ordner) std::abort();
  programmordner_festlegen(ordner);
  aktive_datenbank_setzen(STANDARD_DB(), "fuzz");
  init_db();
  schluessel = geheimschluessel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  std::string text = fuzz::als_text(daten, groesse);

  httplib::Request req;
  req.method = "GET";
  req.path = "/";
  req.headers.emplace("Cookie", text);
  httplib::Response res;
  Anfrage a(req, res);
  AnfrageBindung bindung(a);
  sitzung_laden(a);
  auto it = a.sitzung.werte.find("benutzer");
  if (it != a.sitzung.werte.end()) fuzz::muss(fuzz::gueltiges_utf8(it->second), "Benutzer ist gültiges UTF-8");
  a.db_schliessen();

  auto gelesen = sitzung_dekodieren(text, schluessel);
  if (gelesen) {
    auto wieder = sitzung_dekodieren(sitzung_kodieren(*gelesen, schluessel), schluessel);
    fuzz::muss(wieder.has_value(), "neu signierte Sitzung wird nicht gelesen");
  }
  std::string name = utf8_bereinigen(text);
  auto rund = sitzung_dekodieren(sitzung_kodieren(name, schluessel), schluessel);
  fuzz::muss(rund && *rund == name, "Sitzung schreiben und lesen gibt den Namen nicht zurück");
  fuzz::muss(!sitzung_dekodieren(sitzung_kodieren(name, schluessel), schluessel + "x"), "fremder Schlüssel gilt");
  return 0;
}
