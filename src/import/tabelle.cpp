// Small helpers over a read sheet.
#include "import/tabelle.h"

#include "common/text.h"

namespace taverdo {

bool zeile_leer(const TabellenZeile& z) {
  for (const auto& c : z.zellen)
    if (!trim(c).empty()) return false;
  return true;
}

}  // namespace taverdo
