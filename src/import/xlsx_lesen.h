// Reading an XLSX workbook: its sheet names and the cell texts of a sheet.
// Shared strings, inline strings and rich text runs become plain text;
// numbers in date-formatted cells become YYYY-MM-DD; formulas give their
// cached value as text and are never evaluated; merged cells repeat the text
// of their first cell over the merged area. Text that is not UTF-8 is
// refused with the cell it is in.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/tabelle.h"

namespace taverdo {

class XlsxMappe {
 public:
  // Opens the workbook held in bytes (which must outlive it); throws
  // ImportFehler for a damaged one.
  explicit XlsxMappe(std::string_view bytes);
  ~XlsxMappe();
  XlsxMappe(const XlsxMappe&) = delete;
  XlsxMappe& operator=(const XlsxMappe&) = delete;

  // The names of the sheets in workbook order.
  const std::vector<std::string>& blaetter() const;
  // False for a hidden or very hidden sheet (drop-down lists of a template).
  bool sichtbar(size_t i) const;
  // The cells of sheet i (0 <= i < blaetter().size()); throws ImportFehler.
  Tabelle blatt(size_t i);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A cell text with its _xHHHH_ escapes decoded (the form in which XLSX
// writes characters XML cannot hold; _x005F_ protects a literal one).
std::string xlsx_text_dekodieren(std::string_view s);

// The calendar day of a spreadsheet day number (1900 or 1904 date system) as
// YYYY-MM-DD; empty for a number that is no day (negative, 60 in the 1900
// system, which is the non-existent 29 February 1900, or not a number).
std::string xlsx_tageszahl_datum(std::string_view zahl, bool system_1904);

// True when an Excel number format code shows a date (day or year part),
// ignoring quoted text, bracketed parts and escaped characters.
bool xlsx_format_ist_datum(std::string_view code);

}  // namespace taverdo
