// Instance identifier: which database a running program works on.
#include "server/instanz.h"

#include <mutex>

#include "common/krypto.h"
#include "server/pfade.h"

namespace taverdo {

std::string instanz_kennung_fuer(const std::string& pfad) {
  return sha256_hex(pfad_normalisiert(pfad)).substr(0, 16);
}

std::string instanz_kennung() {
  // Every answer carries the id; it is computed once per database path.
  static std::mutex sperre;
  static std::string pfad, kennung;
  std::string aktiv = DB_PATH();
  std::lock_guard l(sperre);
  if (kennung.empty() || aktiv != pfad) {
    kennung = instanz_kennung_fuer(aktiv);
    pfad = std::move(aktiv);
  }
  return kennung;
}

}  // namespace taverdo
