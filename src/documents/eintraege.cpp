// The activities of a company in document order.
#include "documents/eintraege.h"

#include "server/anfrage.h"

namespace taverdo {

namespace {

// nr is compared as text (byte order of UTF-8 = code point order), so
// V-1000 comes before V-101; a number stored as integer by a foreign
// writer is compared as text as well.
const std::string ALLE_SQL = "SELECT * FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id";

}  // namespace

std::vector<Datensatz> alle_eintraege(db::Verbindung& con, std::int64_t mid) {
  return datensaetze(con, ALLE_SQL, {mid});
}

void alle_eintraege_je_zeile(db::Verbindung& con, std::int64_t mid,
                             const std::function<void(const Datensatz&)>& zeile) {
  datensaetze_je_zeile(con, ALLE_SQL, {mid}, zeile);
}

std::vector<Datensatz> alle_eintraege(std::int64_t mid) { return alle_eintraege(get_db(), mid); }

}  // namespace taverdo
