// Reading the activities in order without a sort of whole rows. SQLite sorts
// the rows it returns, and an activity is a kilobyte or more of text: one
// ORDER BY over the rows held the whole register in the sorter (about twice
// its size per request, spilled to a temporary file when many pages were
// written at once) and cost more instructions than the page's HTML.
//
// So the order is read first, as ids only, and the rows follow in that
// order: the list of ids is the outer loop of a CROSS JOIN (SQLite keeps
// the left table of a CROSS JOIN outside), json_each walks it element by
// element, and each element finds its row by rowid. Nothing is sorted
// twice and nothing waits in a sorter.
#include "register/reihenfolge.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace taverdo {

namespace {

const std::string ORDNUNG_SQL = "SELECT id FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id";

const std::string ZEILEN_SQL =
    "SELECT v.* FROM json_each(?) AS j CROSS JOIN verarbeitung AS v ON v.id = j.value "
    "WHERE v.mandant_id = ?";

std::int64_t als_id(std::string_view t) {
  std::int64_t id = 0;
  std::from_chars(t.data(), t.data() + t.size(), id);
  return id;
}

}  // namespace

void verarbeitungen_geordnet(db::Verbindung& con, std::int64_t mid,
                             const std::function<void(const Datensatz&)>& zeile,
                             const std::function<void(size_t anzahl)>& vorab) {
  std::vector<std::int64_t> ids;
  con.zeilenweise(
      ORDNUNG_SQL, {mid}, [](const std::vector<std::string>&) {},
      [&](const db::Textzeile& z) { ids.push_back(als_id(z.text(0))); });
  if (vorab) vorab(ids.size());
  if (ids.empty()) return;
  std::string liste = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) liste += ',';
    liste += std::to_string(ids[i]);
  }
  liste += ']';
  // A row removed since the order was read is missing from the join and
  // skipped here; one added since appears on the next reading. A row out of
  // the list's order would mean the join no longer runs as described
  // above: that must fail loudly, never print a register in another order.
  size_t naechste = 0;
  datensaetze_je_zeile(con, ZEILEN_SQL, {liste, mid}, [&](const Datensatz& e) {
    const std::int64_t id = als_id(wert(e, "id"));
    while (naechste < ids.size() && ids[naechste] != id) ++naechste;
    if (naechste == ids.size()) throw std::logic_error("Verarbeitungen nicht in der Reihenfolge ihrer Nummern");
    ++naechste;
    zeile(e);
  });
}

std::vector<Datensatz> verarbeitungen_geordnet(db::Verbindung& con, std::int64_t mid) {
  std::vector<Datensatz> r;
  verarbeitungen_geordnet(
      con, mid, [&](const Datensatz& e) { r.push_back(e); }, [&](size_t n) { r.reserve(n); });
  return r;
}

}  // namespace taverdo
