// Program versions: comparison by their groups of digits.
#include "update/version.h"

namespace taverdo {

namespace {

// Cuts a version text into digit runs and keeps them as strings. version_neuer ranks two such
// lists and takes any text, while version_gueltig tests the strict form by its own scan.
bool ziffer(char c) { return c >= '0' && c <= '9'; }

// Compares two digit strings without leading zeros as numbers.
int zahl_vergleich(const std::string& a, const std::string& b) {
  // More digits mean the larger number: "10" beats "9", though plain text order would say
  // otherwise.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::vector<std::string> version_tupel(std::string_view text) {
  std::vector<std::string> teile;
  size_t i = 0;
  while (i < text.size() && teile.size() < 4) {
    if (!ziffer(text[i])) {
      ++i;
      continue;
    }
    size_t anfang = i;
    while (i < text.size() && ziffer(text[i])) ++i;
    // The last digit always stays: "007" becomes "7" and "000" becomes "0".
    std::string_view lauf = text.substr(anfang, i - anfang);
    while (lauf.size() > 1 && lauf.front() == '0') lauf.remove_prefix(1);
    teile.emplace_back(lauf);
  }
  if (teile.empty()) teile.emplace_back("0");
  return teile;
}

bool version_neuer(std::string_view a, std::string_view b) {
  auto ta = version_tupel(a), tb = version_tupel(b);
  for (size_t i = 0; i < ta.size() && i < tb.size(); ++i)
    if (int c = zahl_vergleich(ta[i], tb[i]); c != 0) return c > 0;
  // All shared numbers are equal: "1.2.0" beats "1.2", identical versions give false.
  return ta.size() > tb.size();
}

bool version_gueltig(std::string_view v) {
  int gruppen = 0;
  size_t i = 0;
  while (true) {
    size_t anfang = i;
    while (i < v.size() && ziffer(v[i])) ++i;
    // An empty group covers empty text, "1..2" and "1.".
    if (i == anfang) return false;
    if (++gruppen > 4) return false;
    if (i == v.size()) return true;
    if (v[i] != '.') return false;
    ++i;
  }
}

}  // namespace taverdo
