// Program versions: their comparison and the form an offered version must
// have.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace taverdo {

// version_tupel: the first four runs of ASCII digits of the text, each as a
// number written without leading zeros (so numbers of any length compare
// correctly); a text without digits gives the single number 0.
std::vector<std::string> version_tupel(std::string_view text);

// True when version a is strictly newer than version b: number by number
// from the left; of two sequences where one begins the other, the longer one
// is newer.
bool version_neuer(std::string_view a, std::string_view b);

// The form of an offered version: one to four groups of ASCII digits
// separated by dots, nothing else.
bool version_gueltig(std::string_view v);

}  // namespace taverdo
