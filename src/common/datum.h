// Dates and timestamps: the date rule, the German display, text shortening
// and the local-time stamps written into every created/updated column.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace taverdo {

// A calendar day of the proleptic Gregorian calendar.
struct Tag {
  int jahr = 0;
  int monat = 0;
  int tag = 0;
  bool operator==(const Tag&) const = default;
  auto operator<=>(const Tag&) const = default;
};

// The date rule: YYYY-MM-DD, YYYYMMDD, YYYY-Www-D, YYYYWwwD, YYYY-Www, YYYYWww
// (a week without day means its Monday); year 0000 and days that do not exist
// are refused; nothing else (no blanks, no time part) is accepted.
std::optional<Tag> datum_lesen(std::string_view text);

// True when the text satisfies the date rule.
bool ist_datum(std::string_view text);

// A stored date as a browser's date input holds it: a valid date in any form
// of the date rule becomes its YYYY-MM-DD; nothing for any other non-empty
// text (a date input would show it empty and erase it with the next save).
std::optional<std::string> datum_fuer_eingabe(std::string_view text);

// Days since 1970-01-01 (may be negative) and back.
long long tage_seit_epoche(const Tag& t);
Tag tag_aus_tagen(long long tage);

// "deutsch": a valid date becomes DD.MM.YYYY; anything else is returned as is.
std::string deutsch(std::string_view text);

// Text shortening: at most n + 5 characters stay whole; a longer text is cut
// to its first n - 3 characters, back to the last blank within them if there
// is one, and "..." is appended. Counts characters, not bytes.
std::string kuerzen(std::string_view text, size_t n);

// The day as YYYY-MM-DD.
std::string iso_tag(const Tag& t);

// A timestamp as shown on pages: the "T" replaced by a blank.
std::string zeit_anzeige(std::string_view iso);

}  // namespace taverdo
