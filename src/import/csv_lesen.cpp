// The CSV reader.
#include "import/csv_lesen.h"

#include "documents/csv.h"
#include "documents/mappe.h"
#include "import/grenzen.h"

namespace taverdo {

namespace {

// A quoted field may cross at most as many line breaks as a cell holds
// characters.
constexpr size_t CSV_FELD_ZEILEN_MAX = XLSX_ZELLE_MAX;

// Decodes each sequence in full: the lead byte gives the length, each following byte adds six
// bits. C3 BC gives 3 << 6 | 0x3C = 0xFC and passes; a lone FC, as Windows-1252 stores "ü",
// matches no lead pattern and fails. Empty input is valid.
bool gueltiges_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length check also keeps the reads of s[i + k] below inside the text.
    if (n == 0 || i + n > s.size()) return false;
    unsigned cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char f = static_cast<unsigned char>(s[i + k]);
      if ((f & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (f & 0x3F);
    }
    // Refuses overlong forms (C0 AF would decode to 0x2F), values above 0x10FFFF and surrogates.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

// Windows-1252 0x80..0x9F; 0 where the code page has no character.
const unsigned short CP1252[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                   0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                   0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Writes at most three bytes, so cp must not exceed 0xFFFF; csv_text passes nothing above 0xFFFD.
// 0x20AC becomes E2 82 AC.
void anhaengen(std::string& r, unsigned cp) {
  if (cp < 0x80) {
    r += static_cast<char>(cp);
  } else if (cp < 0x800) {
    r += static_cast<char>(0xC0 | (cp >> 6));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    r += static_cast<char>(0xE0 | (cp >> 12));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string csv_text(std::string_view bytes) {
  // Must be tested separately, because NUL is valid UTF-8 and would pass the check below.
  if (bytes.find('\0') != std::string_view::npos)
    throw ImportFehler{"Die Datei ist weder eine Excel-Arbeitsmappe (.xlsx) noch eine CSV-Datei."};
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // One invalid sequence anywhere makes the whole file count as Windows-1252.
  if (gueltiges_utf8(bytes)) return std::string(bytes);
  std::string r;
  r.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    unsigned cp = c;
    // Bytes from 0xA0 up equal their code points; only 0x80..0x9F need the table. 0x80 becomes
    // 0x20AC, the unassigned 0x81 the replacement character.
    if (c >= 0x80 && c <= 0x9F) cp = CP1252[c - 0x80] ? CP1252[c - 0x80] : 0xFFFD;
    anhaengen(r, cp);
  }
  return r;
}

Tabelle csv_lesen(std::string_view text, char trenner) {
  Tabelle t;
  TabellenZeile zeile{1, {}};
  std::string feld;
  size_t nummer = 1;       // line of the file where the current row begins
  size_t zeilen_ende = 1;  // lines passed so far
  // feld_begonnen stays true after a closing quote, so "ab"c reads as abc and a later quote is
  // literal.
  bool zitat = false, feld_begonnen = false;
  size_t zitat_zeile = 0;      // line where the open quote began
  size_t zitat_umbrueche = 0;  // line breaks inside it so far
  // Cells beyond the column bound are dropped while empty, so rows padded with trailing separators
  // still load.
  auto feld_ende = [&] {
    if (zeile.zellen.size() >= IMPORT_SPALTEN_MAX && !feld.empty())
      throw ImportFehler{"Die Tabelle hat Inhalt in mehr als " + std::to_string(IMPORT_SPALTEN_MAX) + " Spalten."};
    if (zeile.zellen.size() < IMPORT_SPALTEN_MAX) zeile.zellen.push_back(std::move(feld));
    feld.clear();
    feld_begonnen = false;
  };
  auto zeile_ende = [&] {
    feld_ende();
    zeile.nummer = nummer;
    // Empty rows don't count towards the bound, which leaves IMPORT_KOPF_SUCHE extra rows for the
    // header and what stands above it.
    if (!zeile_leer(zeile)) {
      if (t.zeilen.size() >= IMPORT_ZEILEN_MAX + IMPORT_KOPF_SUCHE)
        throw ImportFehler{"Die Tabelle hat mehr als " + std::to_string(IMPORT_ZEILEN_MAX) +
                           " Zeilen. Bitte die Datei in kleinere Teile aufteilen."};
      t.zeilen.push_back(std::move(zeile));
    }
    zeile = TabellenZeile{};
    nummer = zeilen_ende;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (zitat) {
      if (c == '"') {
        // A doubled quote stands for one: "a""b" gives a"b.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          feld += '"';
          ++i;
        } else {
          zitat = false;
        }
      } else {
        if (c == '\n') {
          ++zeilen_ende;
          // More lines than a cell holds characters: an unbalanced quote
          // that swallows the rest of the file, not a text.
          if (++zitat_umbrueche > CSV_FELD_ZEILEN_MAX)
            throw ImportFehler{
                "Das Anführungszeichen am Anfang eines Felds in Zeile " + std::to_string(zitat_zeile) +
                " wird erst nach mehr Zeilen geschlossen, als eine Zelle fasst. Vermutlich fehlt das "
                "schließende Anführungszeichen; bitte die Zeile " +
                std::to_string(zitat_zeile) + " in der Datei berichtigen."};
        }
        feld += c;
      }
      continue;
    }
    if (c == '"' && !feld_begonnen) {
      zitat = true;
      feld_begonnen = true;
      zitat_zeile = zeilen_ende;
      zitat_umbrueche = 0;
    } else if (c == trenner) {
      feld_ende();
    } else if (c == '\r' || c == '\n') {
      // CR LF is one break; a lone CR also ends the row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++zeilen_ende;
      zeile_ende();
    } else {
      feld += c;
      feld_begonnen = true;
    }
  }
  if (zitat)
    throw ImportFehler{
        "Das Anführungszeichen am Anfang eines Felds in Zeile " + std::to_string(zitat_zeile) +
        " wird bis zum Ende der Datei nicht geschlossen. Bitte das schließende Anführungszeichen in "
        "Zeile " +
        std::to_string(zitat_zeile) + " ergänzen oder das öffnende entfernen."};
  // Ends a last row that has no line break; after a final break all three conditions are false.
  // feld_begonnen covers a last field written as "".
  if (feld_begonnen || !feld.empty() || !zeile.zellen.empty()) zeile_ende();
  return t;
}

// Removes one apostrophe at most, and only if the rest would need one: '=1+1 becomes =1+1. A lone
// apostrophe stays.
std::string csv_entschaerfung_entfernen(std::string_view wert) {
  if (wert.size() >= 2 && wert[0] == '\'' && csv_apostroph_noetig(wert.substr(1)))
    return std::string(wert.substr(1));
  return std::string(wert);
}

}  // namespace taverdo
