// The CSV export: formula neutralising, quoting and the file as a whole.
#include "documents/csv.h"

#include "common/text.h"
#include "register/katalog.h"

namespace taverdo {

namespace {

// A beginning that a spreadsheet program reads as a formula.
bool formelartig(std::string_view wert) {
  if (wert.empty()) return false;
  const char c = wert[0];
  if (c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r') return true;
  return c == '-' && wert.size() > 1 && wert[1] != ' ';
}

}  // namespace

bool csv_apostroph_noetig(std::string_view wert) {
  // A value that itself begins with apostrophes before such a beginning
  // ("'+43 1 234") gets one more, so that removing the export's apostrophe
  // gives it back and never the bare formula.
  const size_t n = wert.find_first_not_of('\'');
  return formelartig(n == std::string_view::npos ? std::string_view() : wert.substr(n));
}

std::string csv_sicher(std::string_view wert) {
  if (wert.empty()) return {};
  const bool gefaehrlich = csv_apostroph_noetig(wert);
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
      // A register written by an older version may hold bytes that are not
      // UTF-8; the file is UTF-8 whatever is stored.
      const std::string& w = wert(e, FIELDS[i].key);
      r += csv_feld(csv_sicher(utf8_gueltig(w) ? w : utf8_bereinigen(w)));
    }
    r += "\r\n";
  }
  return r;
}

}  // namespace taverdo
