// Text helpers shared by every subsystem: trimming, UTF-8 handling, case.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taverdo {

// Removes leading and trailing white space: every character with the Unicode
// property White_Space (blank, tab, line breaks, no-break space U+00A0, the
// typographic spaces U+2000..U+200A, U+3000, ...), as text pasted from a word
// processor carries them.
std::string trim(std::string_view s);

// True when the text holds nothing but such white space (or nothing).
bool ist_leer(std::string_view s);

// ASCII lower case; other bytes stay as they are.
std::string lower_ascii(std::string_view s);

// Replaces every invalid UTF-8 sequence by U+FFFD, so that the text can be
// stored, rendered and written into JSON safely. Used once, where form input
// enters the program.
std::string utf8_bereinigen(std::string_view s);

// True when the text is valid UTF-8 (what utf8_bereinigen leaves unchanged);
// a fast scan that copies nothing.
bool utf8_gueltig(std::string_view s);

// The text with every line end (CR LF, a lone CR) written as LF: the one
// form in which the editor stores line breaks and the import compares them,
// whatever a browser or a spreadsheet program sends.
std::string zeilenenden_lf(std::string_view s);

// Number of characters (code points) of a valid UTF-8 text.
size_t utf8_laenge(std::string_view s);

// The first n characters (code points) of a valid UTF-8 text.
std::string utf8_anfang(std::string_view s, size_t n);

// Number of UTF-16 code units of a valid UTF-8 text (a character beyond
// U+FFFF, an emoji for instance, counts two), as Excel counts a cell's text.
size_t utf16_laenge(std::string_view s);

// The longest beginning of a valid UTF-8 text that has at most n UTF-16 code
// units; a character that would need its second unit beyond n is left out
// whole, never split.
std::string utf16_anfang(std::string_view s, size_t n);

// A decimal integer with white space around it and an optional sign;
// nothing for anything else or a number beyond the range of int.
std::optional<long> ganzzahl(std::string_view text);

bool beginnt_mit(std::string_view s, std::string_view prefix);
bool endet_mit(std::string_view s, std::string_view suffix);
bool enthaelt(std::string_view s, std::string_view teil);

// Splits at every occurrence of sep (empty fields kept).
std::vector<std::string> teilen(std::string_view s, char sep);

// Joins with the separator.
std::string verbinden_text(const std::vector<std::string>& teile, std::string_view sep);

// Percent-encodes every byte but the unreserved characters (A-Z, a-z, 0-9,
// "-", "_", ".", "~") and those listed in auch_frei.
std::string prozent_kodieren(std::string_view s, std::string_view auch_frei = {});

// Lower-case hexadecimal text of bytes, and back (empty optional-like: ok=false).
std::string hex_kodieren(std::string_view bytes);
bool hex_dekodieren(std::string_view hex, std::string& out);

}  // namespace taverdo
