// The CSV export: formula neutralising, quoting and the file as a whole.
#include "documents/csv.h"

#include "register/katalog.h"

namespace taverdo {

std::string csv_sicher(std::string_view wert) {
  if (wert.empty()) return {};
  const char c = wert[0];
  bool gefaehrlich = c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r';
  if (c == '-' && wert.size() > 1 && wert[1] != ' ') gefaehrlich = true;
  std::string r;
  r.reserve(wert.size() + 1);
  if (gefaehrlich) r += '\'';
  r += wert;
  return r;
}

std::string csv_feld(std::string_view wert) {
  if (wert.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(wert);
  std::string r = "\"";
  r.reserve(wert.size() + 4);
  for (char c : wert) {
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

std::string csv_datei(const std::vector<Datensatz>& eintraege) {
  std::string r = "\xEF\xBB\xBF";
  // The header is written without csv_sicher: no label begins with a
  // character that it looks at.
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    if (i) r += ';';
    r += csv_feld(FIELDS[i].label);
  }
  r += "\r\n";
  for (const auto& e : eintraege) {
    for (size_t i = 0; i < FIELDS.size(); ++i) {
      if (i) r += ';';
      r += csv_feld(csv_sicher(wert(e, FIELDS[i].key)));
    }
    r += "\r\n";
  }
  return r;
}

}  // namespace taverdo
