// Dates and timestamps: the date rule over the proleptic Gregorian calendar
// (pure day arithmetic, so neither locale nor time zone can change what
// counts as a date), the German display, text shortening and local stamps.
#include "common/datum.h"

#include <cstdio>
#include <ctime>

#include "common/text.h"

namespace taverdo {

namespace {

bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `anzahl` ASCII digits at `pos`; -1 when any is not a digit.
int ziffern(std::string_view s, size_t pos, size_t anzahl) {
  if (pos + anzahl > s.size()) return -1;
  int r = 0;
  for (size_t i = pos; i < pos + anzahl; ++i) {
    if (!ist_ziffer(s[i])) return -1;
    r = r * 10 + (s[i] - '0');
  }
  return r;
}

bool schaltjahr(int j) { return (j % 4 == 0 && j % 100 != 0) || j % 400 == 0; }

int tage_im_monat(int j, int m) {
  static const int TAGE[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && schaltjahr(j) ? 29 : TAGE[m - 1];
}

long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Weekday with Monday = 0 … Sunday = 6; 1970-01-01 was a Thursday.
int wochentag(long long tage) { return static_cast<int>(((tage + 3) % 7 + 7) % 7); }

// The Monday of ISO week 1: the week that holds 4 January.
long long montag_woche_eins(int jahr) {
  long long vierter = tage_seit_epoche({jahr, 1, 4});
  return vierter - wochentag(vierter);
}

std::optional<Tag> kalendertag(int j, int m, int t) {
  if (j < 1 || m < 1 || m > 12 || t < 1 || t > tage_im_monat(j, m)) return std::nullopt;
  return Tag{j, m, t};
}

std::optional<Tag> wochentag_datum(int j, int woche, int tag) {
  if (j < 1 || tag < 1 || tag > 7 || woche < 1) return std::nullopt;
  long long beginn = montag_woche_eins(j);
  long long wochen = (montag_woche_eins(j + 1) - beginn) / 7;
  if (woche > wochen) return std::nullopt;
  Tag r = tag_aus_tagen(beginn + (woche - 1) * 7LL + (tag - 1));
  // 9999-W52-6 would fall into the year 10000, which has no four-digit form.
  if (r.jahr < 1 || r.jahr > 9999) return std::nullopt;
  return r;
}

// Week forms after the year: "Www", "Www-D" (extended) or "WwwD" (basic).
std::optional<Tag> woche_lesen(int jahr, std::string_view rest, bool erweitert) {
  if (rest.size() < 3 || rest[0] != 'W') return std::nullopt;
  int woche = ziffern(rest, 1, 2);
  if (woche < 0) return std::nullopt;
  if (rest.size() == 3) return wochentag_datum(jahr, woche, 1);
  size_t pos = 3;
  if (erweitert) {
    if (rest[pos] != '-') return std::nullopt;
    ++pos;
  }
  if (rest.size() != pos + 1) return std::nullopt;
  int tag = ziffern(rest, pos, 1);
  if (tag < 0) return std::nullopt;
  return wochentag_datum(jahr, woche, tag);
}

}  // namespace

std::optional<Tag> datum_lesen(std::string_view s) {
  int jahr = ziffern(s, 0, 4);
  if (jahr <= 0) return std::nullopt;  // not four digits, or the year 0000
  std::string_view rest = s.substr(4);
  bool erweitert = !rest.empty() && rest[0] == '-';
  if (erweitert) rest.remove_prefix(1);
  if (!rest.empty() && rest[0] == 'W') return woche_lesen(jahr, rest, erweitert);
  // Calendar date: "MM-DD" or "MMDD"; a lone "MM" (YYYY-MM) is not a date.
  if (rest.size() != (erweitert ? 5u : 4u)) return std::nullopt;
  if (erweitert && rest[2] != '-') return std::nullopt;
  int monat = ziffern(rest, 0, 2);
  int tag = ziffern(rest, erweitert ? 3 : 2, 2);
  if (monat < 0 || tag < 0) return std::nullopt;
  return kalendertag(jahr, monat, tag);
}

bool ist_datum(std::string_view t) { return datum_lesen(t).has_value(); }

// Days from civil (H. Hinnant's algorithm, eras of 400 years).
long long tage_seit_epoche(const Tag& t) {
  long long j = t.jahr - (t.monat <= 2 ? 1 : 0);
  long long era = floor_div(j, 400);
  long long jde = j - era * 400;                          // [0, 399]
  long long mp = (t.monat + 9) % 12;                      // March = 0
  long long tdj = (153 * mp + 2) / 5 + t.tag - 1;         // [0, 365]
  long long tde = jde * 365 + jde / 4 - jde / 100 + tdj;  // [0, 146096]
  return era * 146097 + tde - 719468;
}

Tag tag_aus_tagen(long long z) {
  z += 719468;
  long long era = floor_div(z, 146097);
  long long tde = z - era * 146097;  // [0, 146096]
  long long jde = (tde - tde / 1460 + tde / 36524 - tde / 146096) / 365;
  long long tdj = tde - (365 * jde + jde / 4 - jde / 100);
  long long mp = (5 * tdj + 2) / 153;
  int tag = static_cast<int>(tdj - (153 * mp + 2) / 5 + 1);
  int monat = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  long long jahr = jde + era * 400 + (monat <= 2 ? 1 : 0);
  return {static_cast<int>(jahr), monat, tag};
}

std::string deutsch(std::string_view text) {
  auto t = datum_lesen(text);
  if (!t) return std::string(text);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t->tag, t->monat, t->jahr);
  return buf;
}

std::string kuerzen(std::string_view text, size_t n) {
  static const std::string_view ENDE = "...";
  if (utf8_laenge(text) <= n + 5) return std::string(text);
  std::string r = utf8_anfang(text, n >= ENDE.size() ? n - ENDE.size() : 0);
  // A blank is one byte in UTF-8 and never part of a longer sequence.
  if (auto p = r.rfind(' '); p != std::string::npos) r.resize(p);
  r += ENDE;
  return r;
}

std::string iso_tag(const Tag& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.jahr, t.monat, t.tag);
  return buf;
}

std::string zeit_anzeige(std::string_view iso) {
  std::string s(iso);
  if (auto p = s.find('T'); p != std::string::npos) s[p] = ' ';
  return s;
}

std::optional<std::string> datum_fuer_eingabe(std::string_view text) {
  if (text.empty()) return std::string();
  auto t = datum_lesen(text);
  if (!t) return std::nullopt;
  return iso_tag(*t);
}

}  // namespace taverdo
