// Which daily backups are kept: the newest seven, and the first of each of
// the four newest weeks. Backups for other reasons (before an update, by
// hand, before a restore) are never removed.
#pragma once
#include <string>
#include <vector>

#include "sicherung/bestand.h"

namespace taverdo {

inline constexpr size_t TAEGLICH_BEHALTEN = 7;
inline constexpr size_t WOECHENTLICH_BEHALTEN = 4;

// The names of the daily backups of the list that are no longer kept. The
// rule counts copies, not calendar days: a program that did not run for a
// month keeps its last copies all the same.
std::vector<std::string> aufbewahrung_ueberzaehlig(const std::vector<Sicherung>& liste);

// Removes the surplus daily backups of the folder; returns the texts of the
// files that could not be removed (empty: all went).
std::vector<std::string> aufbewahrung_anwenden(const std::string& ordner);

}  // namespace taverdo
