// The activities of a company as every document lists them.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// alle_eintraege: all activities of the company, whatever their status,
// ordered by nr as text, then by id.
std::vector<Datensatz> alle_eintraege(db::Verbindung& con, std::int64_t mid);

// The same rows handed one by one to zeile, in one record refilled for
// every row (valid only during the call); vorab, if given, learns their
// number before the first.
void alle_eintraege_je_zeile(db::Verbindung& con, std::int64_t mid,
                             const std::function<void(const Datensatz&)>& zeile,
                             const std::function<void(size_t anzahl)>& vorab = {});

// alle_eintraege on the request's connection.
std::vector<Datensatz> alle_eintraege(std::int64_t mid);

}  // namespace taverdo
