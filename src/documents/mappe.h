// A small workbook writer over libxlsxwriter: named sheets, text cells with
// a style, column widths, frozen panes, and the finished XLSX file as bytes.
// Cells are addressed from 1, as in the spreadsheet itself.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct lxw_worksheet;
struct lxw_format;

namespace taverdo {

// False in a build without the workbook library; the XLSX export then
// answers 501.
bool mappe_verfuegbar();

// XLSX_ZELLE_MAX: the most characters a cell holds, counted as Excel does,
// in UTF-16 code units.
inline constexpr size_t XLSX_ZELLE_MAX = 32767;

// The text that goes into a cell: bytes that are not UTF-8 become U+FFFD;
// line ends are written as LF (an XML reader reads a CR LF so anyway);
// control characters other than tab and LF and the
// non-characters U+FFFE/U+FFFF, which XML cannot hold, are written in the
// format's escape _xHHHH_, which spreadsheet programs decode again; a
// literal "_xHHHH_" is protected so that it is not decoded into another
// character; at most XLSX_ZELLE_MAX UTF-16 units of the text are kept,
// never half of a surrogate pair (and the escapes never make the string
// longer than the workbook writer accepts).
struct Zellentext {
  std::string text;
  bool gekuerzt = false;  // the text did not fit into the cell
};
Zellentext zellen_text_pruefen(std::string_view text);
std::string zellen_text(std::string_view text);

// The text a reader gets back from the cell of a text: the same rules with
// the escapes decoded, so the import can tell the cut copy of a stored text.
std::string zellen_inhalt(std::string_view text);

// How a cell looks. All fonts are Arial.
struct ZellStil {
  double groesse = 10;
  bool fett = false;
  std::optional<std::uint32_t> farbe;     // font colour RGB; none: the default
  std::optional<std::uint32_t> fuellung;  // solid fill RGB; none: no fill
  bool umbruch = false;                   // wrap text
  enum class Vertikal { standard, oben, mitte } vertikal = Vertikal::standard;
};

class Mappe {
 public:
  class Blatt;
  class Stil;

  // zeilenweise: rows go to the temporary folder as they are written and
  // each row must come after the last one; otherwise any cell may be
  // written at any time, and the whole workbook stays in memory.
  explicit Mappe(bool zeilenweise = false);
  ~Mappe();
  Mappe(const Mappe&) = delete;
  Mappe& operator=(const Mappe&) = delete;

  // Appends a sheet with this name (the first one is active when opened).
  Blatt& blatt(const std::string& name);
  // A style to write cells with; valid as long as the workbook.
  const Stil& stil(const ZellStil& s);

  // Writes the workbook and returns the XLSX file's bytes. Call once.
  std::string bytes();
  // Writes the workbook and hands its file over: from now on the caller
  // removes it. Call once, instead of bytes().
  std::filesystem::path abgeben();

  // The cells whose text was longer than a cell holds, so far.
  size_t gekuerzte_zellen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Mappe::Blatt {
 public:
  // Writes a text cell (row and column from 1); the cell is a string cell,
  // never a formula, number or error value. An empty text gives a styled
  // empty cell. A text longer than a cell holds is shortened, and the cell
  // gets a comment that says so.
  void text(int zeile, int spalte, std::string_view wert, const Stil& stil);
  // Column width in the spreadsheet's character units, by letter ("A", "AA").
  void breite(std::string_view spalte, double zeichen);
  // Frozen panes by the top-left cell of the scrolling area ("C5").
  void fixieren(std::string_view zelle);

 private:
  friend class Mappe;
  lxw_worksheet* ws_ = nullptr;
  size_t* gekuerzt_ = nullptr;
};

class Mappe::Stil {
 private:
  friend class Mappe;
  friend class Mappe::Blatt;
  lxw_format* format_ = nullptr;
};

// The zero-based column of a letter ("A" -> 0, "AA" -> 26).
int spalten_index(std::string_view buchstaben);
// The letters of a zero-based column (0 -> "A", 26 -> "AA").
std::string spalten_buchstaben(int index);

}  // namespace taverdo
