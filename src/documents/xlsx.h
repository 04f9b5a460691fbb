// The XLSX export: the whole register as a workbook of four sheets
// (activities, TOMs, audits, processor contracts).
#pragma once
#include <string>

#include "documents/dokument.h"

namespace taverdo {

// The workbook's bytes; stand is the date of the company line (DD.MM.YYYY).
std::string xlsx_datei(const RegisterDokument& d, const std::string& stand);

}  // namespace taverdo
