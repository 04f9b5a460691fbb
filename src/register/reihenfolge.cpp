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

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>

namespace taverdo {

namespace {

const std::string ORDNUNG_SQL = "SELECT id FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id";

const std::string ZEILEN_SQL =
    "SELECT v.* FROM json_each(?) AS j CROSS JOIN verarbeitung AS v ON v.id = j.value "
    "WHERE v.mandant_id = ?";

// Rows per piece: a few hundred kilobytes of text, read in about a
// millisecond.
constexpr size_t STUECK = 128;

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
  // The rows are read in pieces, each one short statement whose rows are
  // taken over before any is handed on: the shared lock is held while
  // SQLite reads, never while the caller renders, and a save between two
  // pieces waits for one piece at most. A row removed since the order was
  // read is missing from its piece and skipped; one added since appears on
  // the next reading. A row out of the list's order would mean the join no
  // longer runs as described above: that must fail loudly, never print a
  // register in another order.
  // The records of a piece are refilled piece after piece: their texts
  // keep their memory, so a long register costs no allocation per row.
  std::vector<Datensatz> stueck;
  std::shared_ptr<const Spalten> spalten;
  for (size_t von = 0; von < ids.size(); von += STUECK) {
    const size_t bis = std::min(ids.size(), von + STUECK);
    std::string liste = "[";
    for (size_t i = von; i < bis; ++i) {
      if (i > von) liste += ',';
      liste += std::to_string(ids[i]);
    }
    liste += ']';
    size_t belegt = 0;
    con.zeilenweise(
        ZEILEN_SQL, {liste, mid},
        [&](const std::vector<std::string>& namen) {
          if (!spalten) spalten = std::make_shared<const Spalten>(namen, true);
        },
        [&](const db::Textzeile& z) {
          if (belegt == stueck.size())
            stueck.emplace_back(spalten, std::vector<std::string>(spalten->namen.size()));
          stueck[belegt++].zeile_uebernehmen(z);
        });
    size_t naechste = von;
    for (size_t k = 0; k < belegt; ++k) {
      const Datensatz& e = stueck[k];
      const std::int64_t id = als_id(wert(e, "id"));
      while (naechste < bis && ids[naechste] != id) ++naechste;
      if (naechste == bis) throw std::logic_error("Verarbeitungen nicht in der Reihenfolge ihrer Nummern");
      ++naechste;
      zeile(e);
    }
  }
}

std::vector<Datensatz> verarbeitungen_geordnet(db::Verbindung& con, std::int64_t mid) {
  std::vector<Datensatz> r;
  verarbeitungen_geordnet(
      con, mid, [&](const Datensatz& e) { r.push_back(e); }, [&](size_t n) { r.reserve(n); });
  return r;
}

}  // namespace taverdo
