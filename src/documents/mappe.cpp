// The workbook writer: libxlsxwriter writes into a temporary file (this
// version cannot write into memory), whose bytes are read back and the file
// removed.
#include "documents/mappe.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "common/krypto.h"
#include "common/text.h"
#include "platform/pfad.h"

#if __has_include(<xlsxwriter.h>)
#include <xlsxwriter.h>
// Turns workbook calls into the bytes of an XLSX file, or into stubs that report the absence of
// the library. A Mappe owns the libxlsxwriter workbook and hands out references to sheets and
// styles that it keeps itself; a sheet then writes cells using one of those styles. Text passes
// through zellen_text on its way into a cell. Sheets and styles have to be made and filled before
// bytes(), because that call closes the workbook and gives it up. The destructor clears away
// whatever is left, whether or not bytes() ran.
#define TAVERDO_MAPPE 1
#else
#define TAVERDO_MAPPE 0
#endif

namespace taverdo {

namespace {

bool ist_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ist_steuerzeichen(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

// "_x" four hex digits "_" at position i.
bool ist_maskierung(std::string_view s, size_t i) {
  // The pattern is seven characters long, so the length test comes first and keeps s[i + 6] within
  // the text.
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!ist_hex(s[k])) return false;
  return true;
}

std::string maskierung(unsigned cp) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string r = "_x";
  for (int k = 12; k >= 0; k -= 4) r += HEX[(cp >> k) & 0xF];
  r += '_';
  return r;
}

// The length of the UTF-8 sequence that starts with c (the text is valid).
size_t folge_laenge(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

}  // namespace

namespace {

// The cell of a text: escaped for the workbook (klar false) or as a reader
// decodes it again (klar true).
Zellentext zelle_bilden(std::string_view text, bool klar) {
  // A register written by an older version may hold bytes that are not
  // UTF-8: the workbook is well-formed XML whatever is stored.
  std::string sauber = utf8_gueltig(text) ? std::string(text) : utf8_bereinigen(text);
  // Line ends as LF: an XML reader turns a CR LF into LF anyway, and the
  // editor stores them so.
  if (sauber.find('\r') != std::string::npos) sauber = zeilenenden_lf(sauber);
  const std::string_view s = sauber;
  Zellentext z;
  std::string& r = z.text;
  r.reserve(s.size());
  // Two bounds: the cell as Excel counts it (UTF-16 units of the decoded
  // text) and the string as the workbook writer counts it (characters of
  // the text with its escapes, which it refuses beyond the cell limit).
  size_t einheiten = 0, zeichen = 0;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = folge_laenge(c);
    std::string stueck;
    size_t stueck_zeichen = 1;
    const bool nichtzeichen = n == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                              static_cast<unsigned char>(s[i + 2]) >= 0xBE;
    if (klar) {
      stueck.assign(s.substr(i, n));
      if (ist_steuerzeichen(c) || nichtzeichen || ist_maskierung(s, i)) stueck_zeichen = 7;
    } else if (ist_steuerzeichen(c)) {
      // Control characters and the non-characters U+FFFE,
      // U+FFFF cannot stand in XML; the format writes them as _xHHHH_.
      stueck = maskierung(c);
      stueck_zeichen = 7;
    } else if (nichtzeichen) {
      stueck = maskierung(static_cast<unsigned char>(s[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
      stueck_zeichen = 7;
    } else if (ist_maskierung(s, i)) {
      // A literal "_xHHHH_" is protected, so that it is not decoded into
      // another character.
      stueck = "_x005F_";
      stueck_zeichen = 7;
    } else {
      stueck.assign(s.substr(i, n));
    }
    const size_t stueck_einheiten = n == 4 ? 2 : 1;
    if (einheiten + stueck_einheiten > XLSX_ZELLE_MAX || zeichen + stueck_zeichen > XLSX_ZELLE_MAX) {
      z.gekuerzt = true;
      break;
    }
    r += stueck;
    einheiten += stueck_einheiten;
    zeichen += stueck_zeichen;
    i += n;
  }
  return z;
}

}  // namespace

Zellentext zellen_text_pruefen(std::string_view text) { return zelle_bilden(text, false); }

std::string zellen_inhalt(std::string_view text) { return zelle_bilden(text, true).text; }

std::string zellen_text(std::string_view text) { return zellen_text_pruefen(text).text; }

// Reads the letters as base 26 with digits 1 to 26, there being no zero digit. "AA" gives 1, then
// 1 * 26 + 1 = 27, and returns 26. Lower-case letters and an empty text throw.
int spalten_index(std::string_view buchstaben) {
  int n = 0;
  for (char c : buchstaben) {
    if (c < 'A' || c > 'Z') throw std::invalid_argument("Spaltenbuchstabe erwartet");
    n = n * 26 + (c - 'A' + 1);
  }
  if (n == 0) throw std::invalid_argument("Spaltenbuchstabe erwartet");
  return n - 1;
}

std::string spalten_buchstaben(int index) {
  std::string r;
  // The n - 1 in both places undoes the missing zero digit. Index 26 starts with n = 27: 26 % 26
  // gives 'A', n becomes 1 and gives another 'A', then n is 0 and the loop ends. A negative index
  // gives an empty text.
  for (int n = index + 1; n > 0; n = (n - 1) / 26) r.insert(r.begin(), static_cast<char>('A' + (n - 1) % 26));
  return r;
}

#if TAVERDO_MAPPE

bool mappe_verfuegbar() { return true; }

struct Mappe::Impl {
  std::filesystem::path datei;
  std::string tmpdir;
  lxw_workbook* wb = nullptr;
  std::deque<Blatt> blaetter;
  std::deque<Stil> stile;
  size_t gekuerzt = 0;
};

Mappe::Mappe(bool zeilenweise) : impl_(std::make_unique<Impl>()) {
  const auto ordner = std::filesystem::temp_directory_path();
  // A name of its own per workbook: exports run in parallel threads.
  impl_->datei = ordner / ("taverdo-" + hex_kodieren(zufall_bytes(12)) + ".xlsx");
  // libxlsxwriter takes UTF-8 names; its Windows build opens them through
  // the wide API (see scripts/windows_bibliotheken.sh), so a temporary folder
  // under a user name with umlauts works.
  impl_->tmpdir = plattform::pfadtext(ordner);
  lxw_workbook_options opt{};
  // Row by row, texts inline: the memory of an export does not grow with
  // the register.
  opt.constant_memory = zeilenweise ? LXW_TRUE : LXW_FALSE;
  opt.tmpdir = impl_->tmpdir.data();
  opt.use_zip64 = LXW_FALSE;
  impl_->wb = workbook_new_opt(plattform::pfadtext(impl_->datei).c_str(), &opt);
  if (!impl_->wb) throw std::runtime_error("Arbeitsmappe konnte nicht angelegt werden");
}

Mappe::~Mappe() {
  if (impl_->wb) lxw_workbook_free(impl_->wb);
  std::error_code ec;
  if (!impl_->datei.empty()) std::filesystem::remove(impl_->datei, ec);
}

Mappe::Blatt& Mappe::blatt(const std::string& name) {
  lxw_worksheet* ws = workbook_add_worksheet(impl_->wb, name.c_str());
  if (!ws) throw std::runtime_error("Tabellenblatt konnte nicht angelegt werden: " + name);
  Blatt& b = impl_->blaetter.emplace_back();
  b.ws_ = ws;
  b.gekuerzt_ = &impl_->gekuerzt;
  return b;
}

// Each call adds a new format, even for equal settings, so create a style once and reuse the
// reference.
const Mappe::Stil& Mappe::stil(const ZellStil& s) {
  lxw_format* f = workbook_add_format(impl_->wb);
  if (!f) throw std::runtime_error("Zellformat konnte nicht angelegt werden");
  format_set_font_name(f, "Arial");
  format_set_font_size(f, s.groesse);
  if (s.fett) format_set_bold(f);
  // Tests whether a colour was given, not its value, so black (0) counts as a colour.
  if (s.farbe) format_set_font_color(f, *s.farbe);
  if (s.fuellung) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, *s.fuellung);
  }
  if (s.umbruch) format_set_text_wrap(f);
  if (s.vertikal == ZellStil::Vertikal::oben) format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
  if (s.vertikal == ZellStil::Vertikal::mitte) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  Stil& st = impl_->stile.emplace_back();
  st.format_ = f;
  return st;
}

std::string Mappe::bytes() {
  const std::filesystem::path datei = abgeben();
  // Removed again however reading ends.
  impl_->datei = datei;
  std::ifstream in(datei, std::ios::binary);
  if (!in) throw std::runtime_error("Arbeitsmappe konnte nicht gelesen werden");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path Mappe::abgeben() {
  lxw_workbook* wb = impl_->wb;
  impl_->wb = nullptr;  // workbook_close frees it, also on failure
  if (!wb) throw std::logic_error("Arbeitsmappe bereits geschrieben");
  // workbook_close writes the document's dates through gmtime(), whose
  // result lives in one buffer for the whole process: two workbooks closed
  // at the same moment (two exports) could get each other's date or a torn
  // one. One close at a time; the sheets are filled in parallel still.
  static std::mutex schliessen;
  lxw_error fehler;
  {
    std::lock_guard sperre(schliessen);
    fehler = workbook_close(wb);
  }
  if (fehler != LXW_NO_ERROR)
    throw std::runtime_error(std::string("Arbeitsmappe konnte nicht geschrieben werden: ") +
                             lxw_strerror(fehler));
  std::filesystem::path datei;
  datei.swap(impl_->datei);
  return datei;
}

size_t Mappe::gekuerzte_zellen() const { return impl_->gekuerzt; }

void Mappe::Blatt::text(int zeile, int spalte, std::string_view wert, const Stil& stil) {
  const Zellentext t = zellen_text_pruefen(wert);
  const auto r = static_cast<lxw_row_t>(zeile - 1);
  const auto c = static_cast<lxw_col_t>(spalte - 1);
  lxw_error fehler = worksheet_write_string(ws_, r, c, t.text.c_str(), stil.format_);
  if (fehler != LXW_NO_ERROR)
    throw std::runtime_error(std::string("Zelle konnte nicht geschrieben werden: ") + lxw_strerror(fehler));
  if (!t.gekuerzt) return;
  ++*gekuerzt_;
  static const char* const HINWEIS =
      "Gekürzt: Der gespeicherte Text ist länger, als eine Excel-Zelle fasst (32.767 Zeichen). Vollständig "
      "steht "
      "er in Taverdo; ein Import dieser Datei in dasselbe Verzeichnis lässt ihn unverändert.";
  fehler = worksheet_write_comment(ws_, r, c, HINWEIS);
  if (fehler != LXW_NO_ERROR)
    throw std::runtime_error(std::string("Kommentar konnte nicht geschrieben werden: ") +
                             lxw_strerror(fehler));
}

void Mappe::Blatt::breite(std::string_view spalte, double zeichen) {
  const auto c = static_cast<lxw_col_t>(spalten_index(spalte));
  // First and last column are the same; the null format leaves the column without a default style.
  worksheet_set_column(ws_, c, c, zeichen, nullptr);
}

// Splits the address into letters and digits. "C5" gives column index 2 and row 5, so the call
// freezes four rows and two columns. Without letters spalten_index throws; without digits the row
// stays 0 and is refused below.
void Mappe::Blatt::fixieren(std::string_view zelle) {
  size_t i = 0;
  while (i < zelle.size() && zelle[i] >= 'A' && zelle[i] <= 'Z') ++i;
  const int spalte = spalten_index(zelle.substr(0, i));
  int zeile = 0;
  for (char c : zelle.substr(i)) {
    if (c < '0' || c > '9') throw std::invalid_argument("Zelladresse erwartet");
    zeile = zeile * 10 + (c - '0');
  }
  if (zeile < 1) throw std::invalid_argument("Zelladresse erwartet");
  worksheet_freeze_panes(ws_, static_cast<lxw_row_t>(zeile - 1), static_cast<lxw_col_t>(spalte));
}

#else

bool mappe_verfuegbar() { return false; }

struct Mappe::Impl {};
Mappe::Mappe(bool) { throw std::runtime_error("Kein Arbeitsmappen-Baustein vorhanden"); }
Mappe::~Mappe() = default;
Mappe::Blatt& Mappe::blatt(const std::string&) { throw std::logic_error("keine Arbeitsmappe"); }
const Mappe::Stil& Mappe::stil(const ZellStil&) { throw std::logic_error("keine Arbeitsmappe"); }
std::string Mappe::bytes() { throw std::logic_error("keine Arbeitsmappe"); }
std::filesystem::path Mappe::abgeben() { throw std::logic_error("keine Arbeitsmappe"); }
size_t Mappe::gekuerzte_zellen() const { return 0; }
void Mappe::Blatt::text(int, int, std::string_view, const Stil&) {}
void Mappe::Blatt::breite(std::string_view, double) {}
void Mappe::Blatt::fixieren(std::string_view) {}

#endif

}  // namespace taverdo
