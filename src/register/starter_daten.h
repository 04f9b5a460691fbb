// The four starter examples: typical processing activities of a small
// Austrian business, offered as a starting point for a new register.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "register/datensatz.h"

namespace taverdo {

// One example: the catalogue keys it gives with their texts, in catalogue order.
using Beispiel = std::vector<std::pair<std::string, std::string>>;

// The examples in the order the company page adds them.
extern const std::vector<Beispiel> STARTER;

// The text that marks an activity as a not yet adapted example.
extern const char* const BEISPIEL_NOTIZ;

// The complete data of example i: every select field at its first option,
// every other field empty, the example's texts laid over, status "Entwurf"
// and the example note. nr stays empty; the caller numbers the activity.
Datensatz starter_datensatz(size_t i);

}  // namespace taverdo
