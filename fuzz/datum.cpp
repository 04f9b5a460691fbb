// Fuzz target: the date rule, the display `deutsch` and the text shortening
// with the lengths the pages use.
#include <cstddef>
#include <cstdint>

#include "common/datum.h"
#include "fuzz/pruefen.h"

using namespace taverdo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  std::string roh = fuzz::als_text(daten, groesse);
  auto tag = datum_lesen(roh);
  fuzz::muss(tag.has_value() == ist_datum(roh), "datum_lesen und ist_datum uneins");
  std::string d = deutsch(roh);
  if (tag) {
    fuzz::muss(tag->jahr >= 1 && tag->jahr <= 9999 && tag->monat >= 1 && tag->monat <= 12 && tag->tag >= 1 &&
                   tag->tag <= 31,
               "Tag außerhalb des Kalenders");
    fuzz::muss(tag_aus_tagen(tage_seit_epoche(*tag)) == *tag, "Tagesarithmetik nicht umkehrbar");
    fuzz::muss(d.size() == 10 && d[2] == '.' && d[5] == '.', "deutsch gibt nicht TT.MM.JJJJ");
    fuzz::muss(ist_datum(iso_tag(*tag)) && datum_lesen(iso_tag(*tag)) == tag, "ISO-Form nicht wieder lesbar");
  } else {
    fuzz::muss(d == roh, "deutsch ändert einen Text, der kein Datum ist");
  }

  // Pages shorten texts that are valid UTF-8 (form input is cleaned at the edge).
  std::string text = utf8_bereinigen(roh);
  for (size_t n : {size_t{70}, size_t{90}}) {
    std::string k = kuerzen(text, n);
    fuzz::muss(fuzz::gueltiges_utf8(k), "Kürzen macht UTF-8 ungültig");
    if (utf8_laenge(text) <= n + 5) {
      fuzz::muss(k == text, "kurzer Text gekürzt");
    } else {
      fuzz::muss(endet_mit(k, "...") && utf8_laenge(k) <= n, "gekürzter Text zu lang oder ohne ...");
      fuzz::muss(beginnt_mit(text, k.substr(0, k.size() - 3)), "gekürzter Text ist kein Anfang");
    }
  }
  return 0;
}
