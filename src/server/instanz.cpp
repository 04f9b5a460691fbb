// Instance identifier: which database a running program works on.
#include "server/instanz.h"

#include <mutex>

#include "common/faltung.h"
#include "common/krypto.h"
#include "server/pfade.h"

namespace taverdo {

std::string instanz_kennung_fuer(const std::string& pfad) {
  // The same form on every system: letter case folded by Unicode's simple
  // case folding, "/" read as "\\". A case-insensitive file system or a link
  // on Linux makes "Büro" and "BÜRO" one file as on Windows, and a second
  // start then hands over instead of taking the next port.
  std::string form = einfach_falten(pfad);
  for (char& c : form)
    if (c == '/') c = '\\';
  return sha256_hex(form).substr(0, 16);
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
