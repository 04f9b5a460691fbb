// File names of the downloads: the slug of the company name.
#include "documents/dateiname.h"

#include <array>
#include <utility>

namespace taverdo {

namespace {

bool erlaubt(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The umlauts as UTF-8 and their spelt-out form.
const std::array<std::pair<std::string_view, std::string_view>, 7> UMLAUTE = {
    {{"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}, {"ß", "ss"}}};

std::string umlaute_ausschreiben(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    bool ersetzt = false;
    for (const auto& [von, zu] : UMLAUTE) {
      if (s.substr(i, von.size()) == von) {
        r += zu;
        i += von.size();
        ersetzt = true;
        break;
      }
    }
    if (!ersetzt) r += s[i++];
  }
  return r;
}

}  // namespace

std::string slug(std::string_view text) {
  const std::string s = umlaute_ausschreiben(text);
  // Byte-wise is enough: every byte of a multi-byte character is outside
  // ASCII, so a run of such characters collapses into one "_" as well.
  std::string r;
  r.reserve(s.size());
  bool im_lauf = false;
  for (unsigned char c : s) {
    if (erlaubt(c)) {
      r += static_cast<char>(c);
      im_lauf = false;
    } else if (!im_lauf) {
      r += '_';
      im_lauf = true;
    }
  }
  size_t a = r.find_first_not_of('_');
  if (a == std::string::npos) return "verzeichnis";
  size_t e = r.find_last_not_of('_');
  return r.substr(a, e - a + 1);
}

std::string export_dateiname(std::string_view firmenname, std::string_view endung) {
  return slug(firmenname) + "_verzeichnis" + std::string(endung);
}

}  // namespace taverdo
