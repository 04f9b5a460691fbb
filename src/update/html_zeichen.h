// Decoding the character references of HTML text (&amp;, &#8211;, &#x2013;,
// &auml; ...) as browsers read them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace taverdo {

// The text with every character reference decoded by the rules of HTML:
// named references from HTML's table (the old ones also without semicolon,
// the longest known name wins), numeric ones decimal or hexadecimal with the
// replacements HTML prescribes for invalid numbers. Anything else stays.
std::string html_dekodieren(std::string_view text);

namespace html_intern {
struct Zeichenname {
  const char* name;  // with its semicolon where HTML requires one
  const char* wert;  // UTF-8
};
// HTML's table of named character references, sorted by bytes.
extern const Zeichenname NAMEN[];
extern const std::size_t NAMEN_ANZAHL;
}  // namespace html_intern

}  // namespace taverdo
