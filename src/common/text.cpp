// Text helpers: trimming, ASCII case, UTF-8 repair and counting.
#include "common/text.h"

#include <cstdint>
#include <cstring>

namespace taverdo {

namespace {

// Length of the white-space character (Unicode property White_Space) that
// begins at s[i], or 0. In UTF-8 these are the ASCII ones (tab, LF, VT, FF,
// CR, blank), U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
size_t leer_vorne(std::string_view s, size_t i) {
  // Past the end this yields 0, which matches none of the values tested below, so a cut-off
  // sequence is simply no white space.
  const auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2) return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
  if (c == 0xE1) return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
  if (c == 0xE2) {
    if (b(1) == 0x80) {
      const unsigned d = b(2);
      // The third byte holds the low six bits: 80 to 8A are U+2000..U+200A, A8 and A9 are U+2028
      // and U+2029, AF is U+202F.
      return (d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF ? 3 : 0;
    }
    return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
  }
  if (c == 0xE3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
  return 0;
}

// Length of the white-space character that ends at s[ende - 1], or 0.
size_t leer_hinten(std::string_view s, size_t anfang, size_t ende) {
  // Tries one, two and three bytes back and accepts a character only if its length reaches exactly
  // to ende. For C2 A0 the lone A0 matches nothing, then the pair gives 2. The bound on anfang
  // keeps it from stepping back into what the caller has already removed.
  for (size_t n = 1; n <= 3 && n <= ende - anfang; ++n)
    if (leer_vorne(s, ende - n) == n) return n;
  return 0;
}

}  // namespace

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b) {
    size_t n = leer_vorne(s.substr(0, b), a);
    if (n == 0) break;
    a += n;
  }
  // Runs after the front is done and stops at a, so a text of nothing but white space ends up
  // empty without b passing a.
  while (b > a) {
    size_t n = leer_hinten(s, a, b);
    if (n == 0) break;
    b -= n;
  }
  return std::string(s.substr(a, b - a));
}

bool ist_leer(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    size_t n = leer_vorne(s, a);
    if (n == 0) return false;
    a += n;
  }
  return true;
}

// Works byte by byte, yet leaves UTF-8 intact, because the bytes of a multi-byte character are all
// 0x80 or higher and so outside A-Z.
std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string utf8_bereinigen(std::string_view s) {
  static const char ERSATZ[] = "\xEF\xBF\xBD";
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t n = 0;
    unsigned cp = 0;
    // C0 and C1 are left out because they could begin only overlong two-byte forms; that is why
    // the range check further down has no case for n == 1. Here n counts the continuation bytes,
    // not the whole sequence.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07u;
    }
    size_t gelesen = 1;  // bytes that belong to this (possibly broken) sequence
    bool ok = n > 0;
    for (size_t j = 1; ok && j <= n; ++j) {
      if (i + j >= s.size() || (static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3Fu);
      gelesen = j + 1;
    }
    // Overlong forms, surrogates and values above U+10FFFF are invalid.
    if (ok && ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) r.append(s.substr(i, n + 1));
    else r += ERSATZ;
    // A broken sequence is skipped only as far as its bytes fitted, so the byte that broke it is
    // read again as a new beginning: E2 82 41 becomes one U+FFFD followed by "A". i moves on by at
    // least one byte each time, so the loop ends.
    i += ok ? n + 1 : gelesen;
  }
  return r;
}

bool utf8_gueltig(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII are the common case: eight bytes at a time (a page of
    // many megabytes is checked whole).
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      // memcpy reads the eight bytes without requiring the address to be aligned.
      std::memcpy(&w, s.data() + i, 8);
      // The mask tests the top bit of all eight bytes at once. When one is set, the byte loop
      // below finds where; byte order plays no part.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    // The sequence needs n + 1 bytes. Testing this first lets the loop below read s[i + j] without
    // a bounds check of its own.
    if (n == 0 || n >= s.size() - i) return false;
    unsigned cp = c & (n == 1 ? 0x1Fu : n == 2 ? 0x0Fu : 0x07u);
    for (size_t j = 1; j <= n; ++j) {
      const auto f = static_cast<unsigned char>(s[i + j]);
      if ((f & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (f & 0x3Fu);
    }
    // These limits and the lead bytes above must stay the same as in utf8_bereinigen, or the two
    // would disagree on what is valid.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::string zeilenenden_lf(std::string_view s) {
  if (s.find('\r') == std::string_view::npos) return std::string(s);
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      r += s[i];
      continue;
    }
    r += '\n';
    // The LF of a CR LF pair is skipped because the CR has already produced one; CR CR LF
    // therefore becomes two line ends.
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return r;
}

size_t utf8_laenge(std::string_view s) {
  size_t n = 0;
  // Each character has exactly one byte that is not a continuation byte (10xxxxxx), so counting
  // those counts characters without decoding.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8_anfang(std::string_view s, size_t n) {
  size_t zeichen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The cut is made where character n + 1 begins, so the last one kept still has all its
      // bytes. A text of n characters or fewer never gets here and is returned whole.
      if (zeichen == n) return std::string(s.substr(0, i));
      ++zeichen;
    }
  }
  return std::string(s);
}

size_t utf16_laenge(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;
    // Lead bytes from F0 up start the four-byte characters, those beyond U+FFFF, which UTF-16
    // writes as a surrogate pair.
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string utf16_anfang(std::string_view s, size_t n) {
  size_t einheiten = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t breite = c >= 0xF0 ? 2 : 1;
    // With n = 2, an "a" followed by an emoji is cut to "a": one unit is used and the emoji would
    // bring it to three.
    if (einheiten + breite > n) return std::string(s.substr(0, i));
    einheiten += breite;
  }
  return std::string(s);
}

std::optional<long> ganzzahl(std::string_view text) {
  const std::string t = trim(text);
  size_t i = 0;
  bool negativ = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativ = t[i++] == '-';
  // Catches empty or blank text as well as a sign with no digits after it.
  if (i == t.size()) return std::nullopt;
  long wert = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    wert = wert * 10 + (t[i] - '0');
    // Stop early: any longer digit string is out of range anyway.
    if (wert > 2147483647L) return std::nullopt;
  }
  return negativ ? -wert : wert;
}

// substr shortens the count to what is there, so a text shorter than p compares unequal; an empty
// p matches any text.
bool beginnt_mit(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endet_mit(std::string_view s, std::string_view p) {
  // The size test must come first, as the subtraction would otherwise wrap around and substr would
  // throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool enthaelt(std::string_view s, std::string_view t) { return s.find(t) != std::string_view::npos; }

// A text with k separators gives k + 1 pieces: "a;;b" split at ";" gives "a", "" and "b", and an
// empty text gives one empty piece, so the result is never an empty list.
std::vector<std::string> teilen(std::string_view s, char sep) {
  std::vector<std::string> r;
  size_t a = 0;
  while (true) {
    size_t b = s.find(sep, a);
    if (b == std::string_view::npos) {
      r.emplace_back(s.substr(a));
      return r;
    }
    r.emplace_back(s.substr(a, b - a));
    // After a separator at the very end, a equals the size, which substr still accepts; that
    // yields the closing empty piece.
    a = b + 1;
  }
}

std::string verbinden_text(const std::vector<std::string>& teile, std::string_view sep) {
  std::string r;
  for (size_t i = 0; i < teile.size(); ++i) {
    // The separator goes before each piece but the first, so there is none at the end, and an
    // empty list gives an empty text.
    if (i) r += sep;
    r += teile[i];
  }
  return r;
}

std::string prozent_kodieren(std::string_view s, std::string_view auch_frei) {
  static const char* Z = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size());
  // Each byte is encoded on its own, so "ü" becomes %C3%BC. The unsigned type matters: a negative
  // char would give an index outside Z. "%" is itself encoded unless auch_frei lists it, so
  // encoding a text twice changes it again.
  for (unsigned char c : s) {
    bool frei = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~' || auch_frei.find(static_cast<char>(c)) != std::string_view::npos;
    if (frei) {
      r.push_back(static_cast<char>(c));
    } else {
      r.push_back('%');
      r.push_back(Z[c >> 4]);
      r.push_back(Z[c & 15]);
    }
  }
  return r;
}

std::string hex_kodieren(std::string_view bytes) {
  static const char* Z = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High half first, the order in which hex_dekodieren puts it back together: 0x4A gives "4a".
    r.push_back(Z[c >> 4]);
    r.push_back(Z[c & 15]);
  }
  return r;
}

bool hex_dekodieren(std::string_view hex, std::string& out) {
  auto wert = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd length is refused before out is touched, and this also keeps hex[i + 1] within the
  // text.
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int h = wert(hex[i]), l = wert(hex[i + 1]);
    // On a bad digit out keeps the bytes decoded before it, so its content counts only when the
    // result is true.
    if (h < 0 || l < 0) return false;
    out.push_back(static_cast<char>(h * 16 + l));
  }
  return true;
}

}  // namespace taverdo
