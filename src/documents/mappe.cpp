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
#define TAVERDO_MAPPE 1
#else
#define TAVERDO_MAPPE 0
#endif

namespace taverdo {

namespace {

bool ist_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ist_steuerzeichen(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// "_x" four hex digits "_" at position i.
bool ist_maskierung(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!ist_hex(s[k])) return false;
  return true;
}

}  // namespace

std::string zellen_text(std::string_view text) {
  const std::string gekuerzt = utf16_anfang(text, XLSX_ZELLE_MAX);
  std::string_view s = gekuerzt;
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (ist_steuerzeichen(c)) continue;
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
      i += 2;
      continue;
    }
    if (ist_maskierung(s, i)) r += "_x005F";
    r += static_cast<char>(c);
  }
  // The protection may have made the text longer than a cell holds.
  if (r.size() > XLSX_ZELLE_MAX && utf16_laenge(r) > XLSX_ZELLE_MAX) r = utf16_anfang(r, XLSX_ZELLE_MAX);
  return r;
}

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
};

Mappe::Mappe() : impl_(std::make_unique<Impl>()) {
  const auto ordner = std::filesystem::temp_directory_path();
  // A name of its own per workbook: exports run in parallel threads.
  impl_->datei = ordner / ("taverdo-" + hex_kodieren(zufall_bytes(12)) + ".xlsx");
  // libxlsxwriter takes UTF-8 names; its Windows build opens them through
  // the wide API (see scripts/windows_bibliotheken.sh), so a temporary folder
  // under a user name with umlauts works.
  impl_->tmpdir = plattform::pfadtext(ordner);
  lxw_workbook_options opt{};
  opt.constant_memory = LXW_FALSE;
  opt.tmpdir = impl_->tmpdir.data();
  opt.use_zip64 = LXW_FALSE;
  impl_->wb = workbook_new_opt(plattform::pfadtext(impl_->datei).c_str(), &opt);
  if (!impl_->wb) throw std::runtime_error("Arbeitsmappe konnte nicht angelegt werden");
}

Mappe::~Mappe() {
  if (impl_->wb) lxw_workbook_free(impl_->wb);
  std::error_code ec;
  std::filesystem::remove(impl_->datei, ec);
}

Mappe::Blatt& Mappe::blatt(const std::string& name) {
  lxw_worksheet* ws = workbook_add_worksheet(impl_->wb, name.c_str());
  if (!ws) throw std::runtime_error("Tabellenblatt konnte nicht angelegt werden: " + name);
  Blatt& b = impl_->blaetter.emplace_back();
  b.ws_ = ws;
  return b;
}

const Mappe::Stil& Mappe::stil(const ZellStil& s) {
  lxw_format* f = workbook_add_format(impl_->wb);
  if (!f) throw std::runtime_error("Zellformat konnte nicht angelegt werden");
  format_set_font_name(f, "Arial");
  format_set_font_size(f, s.groesse);
  if (s.fett) format_set_bold(f);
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
  std::ifstream in(impl_->datei, std::ios::binary);
  if (!in) throw std::runtime_error("Arbeitsmappe konnte nicht gelesen werden");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Mappe::Blatt::text(int zeile, int spalte, std::string_view wert, const Stil& stil) {
  const std::string t = zellen_text(wert);
  lxw_error fehler = worksheet_write_string(ws_, static_cast<lxw_row_t>(zeile - 1),
                                            static_cast<lxw_col_t>(spalte - 1), t.c_str(), stil.format_);
  if (fehler != LXW_NO_ERROR)
    throw std::runtime_error(std::string("Zelle konnte nicht geschrieben werden: ") + lxw_strerror(fehler));
}

void Mappe::Blatt::breite(std::string_view spalte, double zeichen) {
  const auto c = static_cast<lxw_col_t>(spalten_index(spalte));
  worksheet_set_column(ws_, c, c, zeichen, nullptr);
}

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
Mappe::Mappe() { throw std::runtime_error("Kein Arbeitsmappen-Baustein vorhanden"); }
Mappe::~Mappe() = default;
Mappe::Blatt& Mappe::blatt(const std::string&) { throw std::logic_error("keine Arbeitsmappe"); }
const Mappe::Stil& Mappe::stil(const ZellStil&) { throw std::logic_error("keine Arbeitsmappe"); }
std::string Mappe::bytes() { throw std::logic_error("keine Arbeitsmappe"); }
void Mappe::Blatt::text(int, int, std::string_view, const Stil&) {}
void Mappe::Blatt::breite(std::string_view, double) {}
void Mappe::Blatt::fixieren(std::string_view) {}

#endif

}  // namespace taverdo
