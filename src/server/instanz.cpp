// Instance identifier: which database a running program works on.
#include "server/instanz.h"

#include "common/krypto.h"
#include "server/pfade.h"

namespace taverdo {

std::string instanz_kennung_fuer(const std::string& pfad) {
  return sha256_hex(pfad_normalisiert(pfad)).substr(0, 16);
}

std::string instanz_kennung() { return instanz_kennung_fuer(DB_PATH()); }

}  // namespace taverdo
