// An uploaded file as a sheet to import: what kind of file it is, which
// sheet, and where its header row is. Every refusal is an ImportFehler with
// a German message: an empty or too large file, an encrypted workbook or an
// old .xls file, a damaged workbook, a file that is neither XLSX nor CSV, a
// sheet without a recognisable header row.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/spalten.h"
#include "import/tabelle.h"

namespace taverdo {

struct ImportQuelle {
  bool csv = false;
  std::vector<std::string> blaetter;  // sheet names of a workbook
  size_t blatt = 0;                   // the sheet read
  Tabelle tabelle;
  Kopf kopf;
};

// Reads the file. blatt: the sheet the user chose; without a choice the
// first sheet with a header row is taken. A chosen sheet without a header
// row throws ImportFehler after blaetter has been filled into *quelle, so a
// page can offer the other sheets.
void import_lesen(std::string_view bytes, std::optional<size_t> blatt, ImportQuelle& quelle);

// The message for a file above the size limit.
std::string import_zu_gross_meldung();

}  // namespace taverdo
