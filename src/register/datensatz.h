// A record as the register's pure functions see it: column name -> text.
// Rows are converted once per page; the checks, the snapshot and the
// exports then work on plain maps.
#pragma once
#include <string>
#include <unordered_map>

#include "server/db.h"

namespace taverdo {

using Datensatz = std::unordered_map<std::string, std::string>;

// Every column of the row as text.
inline Datensatz als_datensatz(const db::Zeile& z) {
  Datensatz d;
  d.reserve(z.groesse());
  for (size_t i = 0; i < z.groesse(); ++i) d.emplace(z.namen()[i], z.text(i));
  return d;
}

// The same, taking the row's texts over instead of copying them.
inline Datensatz als_datensatz(db::Zeile&& z) {
  Datensatz d;
  d.reserve(z.groesse());
  for (size_t i = 0; i < z.groesse(); ++i) {
    if (auto* t = std::get_if<std::string>(&z.wert_aendern(i))) d.emplace(z.namen()[i], std::move(*t));
    else d.emplace(z.namen()[i], z.text(i));
  }
  return d;
}

// The value of a key, or the empty text when it is missing.
inline const std::string& wert(const Datensatz& d, const std::string& key) {
  static const std::string leer;
  auto it = d.find(key);
  return it == d.end() ? leer : it->second;
}

}  // namespace taverdo
