// Routes of the starter examples: adding the examples a company lacks.
#include <algorithm>
#include <string>

#include "register/mandant.h"
#include "register/routen.h"
#include "register/starter.h"
#include "register/starter_daten.h"
#include "register/verarbeitung.h"
#include "server/anfrage.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

// POST /mandant/{mid}/starter: adds the missing examples in list order, each
// numbered after the highest "V-" number and committed on its own, so that
// a database error half-way keeps the ones saved so far.
void starter_anlegen(Anfrage& a) {
  auto& con = a.db();
  const std::int64_t mid = datensatz_id(get_mandant(con, a.id("mid")));
  for (size_t i : fehlende_beispiele(con, mid)) {
    // Number and presence are checked again under the write lock: a
    // double-clicked button (or a colleague pressing it at the same time)
    // must neither add an example twice nor hand out one number twice.
    con.transaktion_beginnen();
    auto jetzt = fehlende_beispiele(con, mid);
    if (std::find(jetzt.begin(), jetzt.end(), i) == jetzt.end()) {
      con.rollback();
      continue;
    }
    Datensatz d = starter_datensatz(i);
    d["nr"] = next_nr(con, mid);
    save_verarbeitung(con, mid, d);  // writes "angelegt" and commits
  }
  umleiten(a, "/mandant/" + std::to_string(mid));
}

}  // namespace

void starter_routen(Router& r) { r.post("/mandant/{mid:int}/starter", "starter", starter_anlegen); }

}  // namespace taverdo
