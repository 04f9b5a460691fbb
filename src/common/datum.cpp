// Dates and timestamps (first version; the date rule follows).
#include "common/datum.h"

#include <ctime>

namespace taverdo {

namespace {
std::tm lokal_jetzt() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

std::optional<Tag> datum_lesen(std::string_view) { return std::nullopt; }
bool ist_datum(std::string_view t) { return datum_lesen(t).has_value(); }
long long tage_seit_epoche(const Tag&) { return 0; }
Tag tag_aus_tagen(long long) { return {}; }
std::string deutsch(std::string_view t) { return std::string(t); }
std::string kuerzen(std::string_view t, size_t) { return std::string(t); }
Tag heute() {
  auto tm = lokal_jetzt();
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}
std::string iso_tag(const Tag& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.jahr, t.monat, t.tag);
  return buf;
}
std::string now_iso() {
  auto tm = lokal_jetzt();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}
std::string zeit_anzeige(std::string_view iso) {
  std::string s(iso);
  if (auto p = s.find('T'); p != std::string::npos) s[p] = ' ';
  return s;
}
int aktuelles_jahr() { return lokal_jetzt().tm_year + 1900; }

}  // namespace taverdo
