// Decoding of HTML character references.
#include "update/html_zeichen.h"

#include <algorithm>
#include <cstring>

namespace taverdo {

namespace {

using html_intern::NAMEN;
using html_intern::NAMEN_ANZAHL;

// The longest name of the table is shorter than this.
constexpr size_t NAME_HOECHSTENS = 32;

const char* name_suchen(std::string_view name) {
  const auto* ende = NAMEN + NAMEN_ANZAHL;
  const auto* p = std::lower_bound(
      NAMEN, ende, name,
      [](const html_intern::Zeichenname& z, std::string_view n) { return std::string_view(z.name) < n; });
  return p != ende && std::string_view(p->name) == name ? p->wert : nullptr;
}

void utf8_anhaengen(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Numbers 0x80 to 0x9F name the characters of Windows-1252 there, as old
// pages meant them; five of them have none and stay.
constexpr char32_t WINDOWS_1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The decoded text of a numeric reference.
std::string zahl_zeichen(char32_t n, bool gueltig) {
  std::string r;
  if (!gueltig || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF || n == 0) {
    utf8_anhaengen(r, 0xFFFD);
    return r;
  }
  if (n == 0x0D) return "\r";
  if (n >= 0x80 && n <= 0x9F) {
    utf8_anhaengen(r, WINDOWS_1252[n - 0x80]);
    return r;
  }
  bool verboten = (n >= 0x01 && n <= 0x08) || n == 0x0B || (n >= 0x0E && n <= 0x1F) || n == 0x7F ||
                  (n >= 0xFDD0 && n <= 0xFDEF) || (n & 0xFFFE) == 0xFFFE;
  if (verboten) return r;
  utf8_anhaengen(r, n);
  return r;
}

bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool hexziffer(char c) { return ziffer(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexwert(char c) { return ziffer(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// A numeric reference at text[i] (just after "&#"): its length and text, or
// 0 when there are no digits.
size_t zahl_lesen(std::string_view text, size_t i, std::string& aus) {
  bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  size_t p = hex ? i + 1 : i;
  size_t anfang = p;
  char32_t n = 0;
  bool gueltig = true;
  while (p < text.size() && (hex ? hexziffer(text[p]) : ziffer(text[p]))) {
    if (n <= 0x10FFFF)
      n = n * (hex ? 16 : 10) + static_cast<char32_t>(hex ? hexwert(text[p]) : text[p] - '0');
    ++p;
  }
  if (p == anfang) return 0;
  if (n > 0x10FFFF) gueltig = false;
  if (p < text.size() && text[p] == ';') ++p;
  aus = zahl_zeichen(n, gueltig);
  return p - i;
}

// The characters that end a reference name.
bool name_ende(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';';
}

}  // namespace

std::string html_dekodieren(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '&') {
      r.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '#') {
      std::string zeichen;
      if (size_t n = zahl_lesen(text, i + 2, zeichen)) {
        r += zeichen;
        i += 2 + n;
        continue;
      }
      r.push_back('&');
      ++i;
      continue;
    }
    // Up to 32 characters (code points) of a name, then an optional ";".
    size_t p = i + 1, zeichen = 0;
    while (p < text.size() && zeichen < NAME_HOECHSTENS && !name_ende(text[p])) {
      ++p;
      while (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) ++p;
      ++zeichen;
    }
    if (zeichen == 0) {
      r.push_back('&');
      ++i;
      continue;
    }
    if (p < text.size() && text[p] == ';') ++p;
    std::string_view name = text.substr(i + 1, p - i - 1);
    if (const char* w = name_suchen(name)) {
      r += w;
      i = p;
      continue;
    }
    // The longest known name at the start (an old reference without its
    // semicolon); the rest stays as written.
    bool gefunden = false;
    for (size_t laenge = name.size() - 1; laenge >= 2 && !gefunden; --laenge) {
      if (const char* w = name_suchen(name.substr(0, laenge))) {
        r += w;
        r.append(name.substr(laenge));
        gefunden = true;
      }
    }
    if (!gefunden) {
      r.push_back('&');
      r.append(name);
    }
    i = p;
  }
  return r;
}

}  // namespace taverdo
