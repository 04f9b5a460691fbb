// A record as the register's functions see it: the texts of one row, held
// in column order next to a column layout that all rows of a query share.
// A catalogue field is found by its position in FIELDS (the layout maps it
// to the column once per query), any other column by its name. Rows are
// read straight from the statement into this form.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/db.h"

namespace taverdo {

// The columns of the rows of one query, shared by all its records.
struct Spalten {
  static constexpr std::uint32_t KEINE = UINT32_MAX;
  std::vector<std::string> namen;                           // in column order
  std::unordered_map<std::string_view, std::uint32_t> nach_name;  // keys point into namen
  std::vector<std::uint32_t> katalog;  // FIELDS[i] -> column, KEINE when missing; empty: look up by name

  explicit Spalten(std::vector<std::string> n, bool mit_katalog);
  Spalten(const Spalten&) = delete;
  Spalten& operator=(const Spalten&) = delete;
  // The column of a name, or KEINE.
  std::uint32_t index(std::string_view name) const {
    auto it = nach_name.find(name);
    return it == nach_name.end() ? KEINE : it->second;
  }
};

class Datensatz {
 public:
  Datensatz();
  // Column names and values given as pairs (examples, tests, new rows).
  Datensatz(std::initializer_list<std::pair<const std::string, std::string>> werte);
  Datensatz(std::shared_ptr<const Spalten> spalten, std::vector<std::string> werte)
      : spalten_(std::move(spalten)), werte_(std::move(werte)) {}

  // The value of a column, or nullptr when the row has no such column.
  const std::string* finden(std::string_view name) const {
    std::uint32_t i = spalten_->index(name);
    return i == Spalten::KEINE ? nullptr : &werte_[i];
  }
  // The value of catalogue field nr (position in FIELDS), or nullptr.
  const std::string* feld(size_t nr) const;
  // The value of a column; throws std::out_of_range when it is missing.
  const std::string& at(std::string_view name) const;
  // The value of a column for changing it; a missing column is added empty.
  std::string& operator[](std::string_view name);
  // Takes over the texts of the statement's current row, whose columns are
  // this record's layout, into the texts already held: a record read again
  // for every row of a query allocates only while its texts still grow.
  void zeile_uebernehmen(const db::Textzeile& z);

  size_t size() const { return werte_.size(); }
  bool empty() const { return werte_.empty(); }
  size_t count(std::string_view name) const { return finden(name) ? 1 : 0; }
  const std::string& name(size_t i) const { return spalten_->namen[i]; }
  const std::string& text(size_t i) const { return werte_[i]; }
  const Spalten& spalten() const { return *spalten_; }

  // Equal when both hold the same names with the same values, in any order.
  bool operator==(const Datensatz& o) const;

 private:
  std::shared_ptr<const Spalten> spalten_;
  std::vector<std::string> werte_;
};

// The value of a column, or the empty text when it is missing.
inline const std::string& wert(const Datensatz& d, std::string_view key) {
  static const std::string leer;
  const std::string* w = d.finden(key);
  return w ? *w : leer;
}
inline const std::string& wert(const Datensatz& d, const char* key) { return wert(d, std::string_view(key)); }
inline const std::string& wert(const Datensatz& d, const std::string& key) {
  return wert(d, std::string_view(key));
}
// The value of catalogue field nr (position in FIELDS), or the empty text.
inline const std::string& wert(const Datensatz& d, size_t nr) {
  static const std::string leer;
  const std::string* w = d.feld(nr);
  return w ? *w : leer;
}

// A record with every catalogue field, all empty, in catalogue order (all
// such records share one layout).
Datensatz leerer_eintrag();

// Every column of the row as text.
Datensatz als_datensatz(const db::Zeile& z);

// All rows of a query, read from the statement straight into records
// (NULL as the empty text, numbers as digits).
std::vector<Datensatz> datensaetze(db::Verbindung& con, const std::string& sql,
                                   const std::vector<db::Param>& params = {});
// The first row of a query, or nothing.
std::optional<Datensatz> datensatz(db::Verbindung& con, const std::string& sql,
                                   const std::vector<db::Param>& params = {});

}  // namespace taverdo
