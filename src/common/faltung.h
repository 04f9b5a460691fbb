// Unicode simple case folding of UTF-8 text: one text for every spelling of
// the same name in letter case (Büro, BÜRO, büro), the same on every system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace taverdo {

struct FaltPaar {
  std::uint32_t von;
  std::uint32_t nach;
};
// The table (faltung_tabelle.cpp, generated), ascending by von.
extern const FaltPaar FALTUNG[];
extern const std::size_t FALTUNG_ANZAHL;

// The code point folded; unchanged when it has no folding.
std::uint32_t einfach_falten(std::uint32_t zeichen);

// The text with every code point folded. Bytes that are no valid UTF-8 stay
// as they are.
std::string einfach_falten(std::string_view utf8);

}  // namespace taverdo
