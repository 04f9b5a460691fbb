// The activities of a company in the register's order: nr compared as text
// (byte order of UTF-8 = code point order, so V-1000 comes before V-101; a
// number stored as integer by a foreign writer is compared as text too),
// then id.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// Hands the rows one by one to zeile (a record valid only during the call),
// read in pieces of a short statement each: no lock is held while zeile
// runs. vorab, if given, learns the number of rows before the first one.
void verarbeitungen_geordnet(db::Verbindung& con, std::int64_t mid,
                             const std::function<void(const Datensatz&)>& zeile,
                             const std::function<void(size_t anzahl)>& vorab = {});

// The same rows as records.
std::vector<Datensatz> verarbeitungen_geordnet(db::Verbindung& con, std::int64_t mid);

}  // namespace taverdo
