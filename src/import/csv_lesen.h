// Reading a CSV file: the text decoded (UTF-8 with or without byte-order
// mark; otherwise Windows-1252, as spreadsheet programs save CSV in Western
// Europe), fields split at a separator with double-quote quoting, line
// breaks inside quotes kept as they are.
#pragma once
#include <string>
#include <string_view>

#include "import/tabelle.h"

namespace taverdo {

// The file's text as UTF-8 without byte-order mark; throws ImportFehler for
// a file that is no text (it holds NUL bytes).
std::string csv_text(std::string_view bytes);

// The rows of the text split at the separator (";", "," or tab); empty rows
// are left out. Throws ImportFehler beyond the row and column bounds, and
// for a quote that opens a field and is not closed before the end of the
// file or within as many lines as a cell holds characters (the message
// names the line where it opened).
Tabelle csv_lesen(std::string_view text, char trenner);

// The value as it was before the CSV export neutralised it: the apostrophe
// that the export puts before "=", "+", "-", "@", tab or CR (also when more
// apostrophes stand between) is removed again.
std::string csv_entschaerfung_entfernen(std::string_view wert);

}  // namespace taverdo
