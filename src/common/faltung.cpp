// Unicode simple case folding over UTF-8, through the generated table.
#include "common/faltung.h"

#include <algorithm>

namespace taverdo {

namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are no valid sequence.
std::size_t zeichen_lesen(std::string_view s, std::size_t i, std::uint32_t& z) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  std::uint32_t min;
  if (c < 0x80) {
    z = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, z = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, z = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, z = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, and checking here keeps the loop
  // below from reading past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    z = (z << 6) | (b(k) & 0x3F);
  }
  // The bit patterns alone would let through spellings longer than needed: C0 80 yields 0, which
  // is below min 0x80, so it is refused like surrogates and values above U+10FFFF.
  if (z < min || z > 0x10FFFF || (z >= 0xD800 && z <= 0xDFFF)) return 0;
  return n;
}

// Appends z in its shortest UTF-8 form. z must be a code point that UTF-8 can hold, as there is no
// check here. U+00FC becomes C3 BC: 0xFC >> 6 is 3 and the low six bits are 0x3C.
void zeichen_schreiben(std::string& out, std::uint32_t z) {
  if (z < 0x80) {
    out += static_cast<char>(z);
  } else if (z < 0x800) {
    out += static_cast<char>(0xC0 | (z >> 6));
    out += static_cast<char>(0x80 | (z & 0x3F));
  } else if (z < 0x10000) {
    out += static_cast<char>(0xE0 | (z >> 12));
    out += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (z & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (z >> 18));
    out += static_cast<char>(0x80 | ((z >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (z & 0x3F));
  }
}

}  // namespace

std::uint32_t einfach_falten(std::uint32_t zeichen) {
  if (zeichen >= 'A' && zeichen <= 'Z') return zeichen + ('a' - 'A');
  // The rest of ASCII returns before the table is searched.
  if (zeichen < 0x80) return zeichen;
  const FaltPaar* ende = FALTUNG + FALTUNG_ANZAHL;
  // The binary search relies on the table's ascending order. It finds the first entry not below
  // zeichen, which may be the end or a larger code point, hence both tests afterwards.
  const FaltPaar* p =
      std::lower_bound(FALTUNG, ende, zeichen, [](const FaltPaar& a, std::uint32_t z) { return a.von < z; });
  return p != ende && p->von == zeichen ? p->nach : zeichen;
}

std::string einfach_falten(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t z = 0;
    std::size_t n = zeichen_lesen(utf8, i, z);
    if (n == 0) {
      // Just one byte is copied before reading resumes, so a broken lead byte does not swallow its
      // neighbour: in C3 41 the C3 stays and the 41 ("A") is still folded to "a".
      out += utf8[i++];
      continue;
    }
    zeichen_schreiben(out, einfach_falten(z));
    i += n;
  }
  return out;
}

}  // namespace taverdo
