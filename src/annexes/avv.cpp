// Processor-contract register: the set of activities with an active contract.
#include "annexes/avv.h"

namespace taverdo {

std::set<std::int64_t> aktive_avv(db::Verbindung& con, std::int64_t mid) {
  std::set<std::int64_t> ids;
  for (const auto& z : con.abfragen("SELECT DISTINCT l.verarbeitung_id AS vid FROM avv_verarbeitung l "
                                    "JOIN avv a ON a.id = l.avv_id "
                                    "WHERE a.mandant_id = ? AND a.status = 'Aktiv'",
                                    {mid}))
    ids.insert(z.zahl("vid"));
  return ids;
}

}  // namespace taverdo
