// The activities of a company in document order.
#include "documents/eintraege.h"

#include "register/reihenfolge.h"
#include "server/anfrage.h"

namespace taverdo {

std::vector<Datensatz> alle_eintraege(db::Verbindung& con, std::int64_t mid) {
  return verarbeitungen_geordnet(con, mid);
}

void alle_eintraege_je_zeile(db::Verbindung& con, std::int64_t mid,
                             const std::function<void(const Datensatz&)>& zeile,
                             const std::function<void(size_t anzahl)>& vorab) {
  // Both callbacks are passed straight through; druck_seite uses vorab to reserve its text before
  // the first row arrives.
  verarbeitungen_geordnet(con, mid, zeile, vorab);
}

// For callers without a connection at hand; code that already holds one passes it to the overload
// above.
std::vector<Datensatz> alle_eintraege(std::int64_t mid) { return alle_eintraege(get_db(), mid); }

}  // namespace taverdo
