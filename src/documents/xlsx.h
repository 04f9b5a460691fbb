// The XLSX export: the whole register as a workbook of four sheets
// (activities, TOMs, audits, processor contracts).
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "documents/dokument.h"

namespace taverdo {

// The workbook's bytes; stand is the date of the company line (DD.MM.YYYY).
// When a text did not fit into its cell, A3 of the first sheet says so;
// each shortened cell carries a comment.
std::string xlsx_datei(const RegisterDokument& d, const std::string& stand);

// Hands the activities one by one to the function it is given, in register
// order (each record valid only during the call); may be called twice.
using Zeilenquelle = std::function<void(const std::function<void(const Datensatz&)>&)>;

// The same workbook with the activities from zeilen (d.eintraege is not
// read), written row by row into a temporary file that the caller removes:
// neither the register nor the workbook is held in memory. A workbook with
// shortened cells is written a second time (the rows read again), with the
// hint in A3.
std::filesystem::path xlsx_schreiben(const RegisterDokument& d, const std::string& stand,
                                     const Zeilenquelle& zeilen);

// The hint in A3 for n shortened cells.
std::string gekuerzt_hinweis(size_t n);

}  // namespace taverdo
