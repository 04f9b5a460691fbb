// The register's record: column layouts, lookups and reading rows from
// statements straight into records.
#include "register/datensatz.h"

#include "register/katalog.h"

#include <stdexcept>

namespace taverdo {

namespace {

// The layout of records that start without columns.
const std::shared_ptr<const Spalten>& ohne_spalten() {
  static const auto s = std::make_shared<const Spalten>(std::vector<std::string>{}, false);
  return s;
}

}  // namespace

// The keys of nach_name are views into the strings of namen, so namen is filled first and must not
// change afterwards; records therefore hold the layout as const. emplace keeps the first column
// when a name comes twice.
Spalten::Spalten(std::vector<std::string> n, bool mit_katalog) : namen(std::move(n)) {
  nach_name.reserve(namen.size());
  for (size_t i = 0; i < namen.size(); ++i) nach_name.emplace(namen[i], static_cast<std::uint32_t>(i));
  // One entry per catalogue field, KEINE where the column is missing. katalog is thus either as
  // long as FIELDS or empty, and feld() tells the two cases apart by its size.
  if (mit_katalog) {
    katalog.reserve(FIELDS.size());
    for (const auto& f : FIELDS) katalog.push_back(index(f.key));
  }
}

Datensatz::Datensatz() : spalten_(ohne_spalten()) {}

Datensatz::Datensatz(std::initializer_list<std::pair<const std::string, std::string>> werte) {
  std::vector<std::string> namen;
  namen.reserve(werte.size());
  werte_.reserve(werte.size());
  for (const auto& [k, v] : werte) {
    // A name given twice keeps its first value, as a map would.
    bool doppelt = false;
    for (const auto& n : namen) doppelt = doppelt || n == k;
    if (doppelt) continue;
    namen.push_back(k);
    werte_.push_back(v);
  }
  spalten_ = std::make_shared<const Spalten>(std::move(namen), false);
}

const std::string* Datensatz::feld(size_t nr) const {
  const Spalten& s = *spalten_;
  if (nr < s.katalog.size()) {
    std::uint32_t i = s.katalog[nr];
    return i == Spalten::KEINE ? nullptr : &werte_[i];
  }
  // Reached with a layout without catalogue map or with nr past the end of FIELDS; only the first
  // case can still be answered, by name.
  if (nr >= FIELDS.size()) return nullptr;
  return finden(FIELDS[nr].key);
}

const std::string& Datensatz::at(std::string_view name) const {
  const std::string* w = finden(name);
  if (!w) throw std::out_of_range("Spalte nicht vorhanden: " + std::string(name));
  return *w;
}

// The returned reference holds only until the next new column, because werte_ may move its texts
// when it grows.
std::string& Datensatz::operator[](std::string_view name) {
  std::uint32_t i = spalten_->index(name);
  if (i != Spalten::KEINE) return werte_[i];
  // A new column: the layout is shared with other records, so this record
  // gets a copy that has the column too.
  std::vector<std::string> namen = spalten_->namen;
  namen.emplace_back(name);
  // A layout that had a catalogue map gets it rebuilt, so that a catalogue field added here is
  // found by feld() as well.
  spalten_ = std::make_shared<const Spalten>(std::move(namen), !spalten_->katalog.empty());
  werte_.emplace_back();
  return werte_.back();
}

void Datensatz::zeile_uebernehmen(const db::Textzeile& z) {
  // The loop follows the texts already held, not the statement: a record without columns takes
  // over nothing.
  for (size_t i = 0; i < werte_.size(); ++i) werte_[i].assign(z.text(static_cast<int>(i)));
}

bool Datensatz::operator==(const Datensatz& o) const {
  // With equal sizes and no name twice in a record, one direction is enough: {a, b} against {a, c}
  // fails at b.
  if (size() != o.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    const std::string* w = o.finden(name(i));
    if (!w || *w != werte_[i]) return false;
  }
  return true;
}

Datensatz leerer_eintrag() {
  static const std::shared_ptr<const Spalten> spalten = [] {
    std::vector<std::string> namen;
    for (const auto& f : FIELDS) namen.push_back(f.key);
    return std::make_shared<const Spalten>(std::move(namen), true);
  }();
  return Datensatz(spalten, std::vector<std::string>(spalten->namen.size()));
}

Datensatz als_datensatz(const db::Zeile& z) {
  std::vector<std::string> werte;
  werte.reserve(z.groesse());
  for (size_t i = 0; i < z.groesse(); ++i) werte.push_back(z.text(i));
  return Datensatz(std::make_shared<const Spalten>(z.namen(), true), std::move(werte));
}

std::vector<Datensatz> datensaetze(db::Verbindung& con, const std::string& sql,
                                   const std::vector<db::Param>& params) {
  std::vector<Datensatz> r;
  std::shared_ptr<const Spalten> spalten;
  int n = 0;
  // The names have to arrive before the first row, as they set the layout and n that the row
  // callback uses.
  con.zeilenweise(
      sql, params,
      [&](const std::vector<std::string>& namen) {
        spalten = std::make_shared<const Spalten>(namen, true);
        n = static_cast<int>(namen.size());
      },
      [&](const db::Textzeile& z) {
        std::vector<std::string> werte;
        werte.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) werte.emplace_back(z.text(i));
        r.emplace_back(spalten, std::move(werte));
      });
  return r;
}

std::optional<Datensatz> datensatz(db::Verbindung& con, const std::string& sql,
                                   const std::vector<db::Param>& params) {
  // Reads all rows and then keeps the first, so a query that can match many is cheaper with its
  // own LIMIT.
  auto r = datensaetze(con, sql, params);
  if (r.empty()) return std::nullopt;
  return std::move(r.front());
}

}  // namespace taverdo
