// Fuzz target: the update information as the program fetches it (a JSON
// document or a web page with text lines, character references decoded),
// its validation against the information's address, and the address
// splitting of the download address.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz/pruefen.h"
#include "update/adresse.h"
#include "update/html_zeichen.h"
#include "update/info.h"

using namespace taverdo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  std::string text = fuzz::als_text(daten, groesse);
  const std::string quelle = "https://www.example.at/taverdo/update.json";
  try {
    auto werte = update_info_lesen(text);
    for (const auto& [k, v] : werte) fuzz::muss(fuzz::gueltiges_utf8(v) || !fuzz::gueltiges_utf8(text), "Wert");
    if (auto info = update_info_pruefen(werte, quelle)) fuzz::muss(update_adresse_ok(info->url, quelle), "url");
  } catch (const std::runtime_error&) {
    // A JSON document with a syntax error: reported to the administrator.
  }

  std::string klar = html_dekodieren(text);
  if (fuzz::gueltiges_utf8(text)) fuzz::muss(fuzz::gueltiges_utf8(klar), "Dekodieren macht UTF-8 ungültig");
  if (text.find('&') == std::string::npos) fuzz::muss(klar == text, "Text ohne & verändert");

  if (auto a = adresse_zerlegen(text)) {
    fuzz::muss(!a->schema.empty() && lower_ascii(a->schema) == a->schema, "Schema leer oder nicht klein");
    fuzz::muss(!a->host.empty(), "leerer Host");
    fuzz::muss(a->port >= 1 && a->port <= 65535, "Port außerhalb");
    fuzz::muss(!a->ziel.empty() && a->ziel[0] == '/', "Ziel beginnt nicht mit /");
    fuzz::muss(a->ziel.find('#') == std::string::npos, "Fragment im Ziel");
  }
  if (update_adresse_ok(text, quelle)) {
    auto a = adresse_zerlegen(text);
    fuzz::muss(a && (a->schema == "https" ||
                     (a->schema == "http" && (a->host == "127.0.0.1" || a->host == "localhost"))),
               "Update-Adresse ohne https");
  }
  update_adresse_ok(quelle, text);
  return 0;
}
