// The XLSX export: the whole register as a workbook of four sheets
// (activities, TOMs, audits, processor contracts).
#pragma once
#include <cstddef>
#include <string>

#include "documents/dokument.h"

namespace taverdo {

// The workbook's bytes; stand is the date of the company line (DD.MM.YYYY).
// When a text did not fit into its cell, A3 of the first sheet says so;
// each shortened cell carries a comment.
std::string xlsx_datei(const RegisterDokument& d, const std::string& stand);

// The hint in A3 for n shortened cells.
std::string gekuerzt_hinweis(size_t n);

}  // namespace taverdo
