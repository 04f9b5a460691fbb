// The bounds of an import: what a file may hold before it is refused, and
// how long and how much the pending previews keep. Every reader checks them
// while it reads, so a hostile file never gets further than the bound.
#pragma once
#include <cstddef>
#include <string>

namespace taverdo {

// The largest file accepted (10 MB).
inline constexpr size_t IMPORT_DATEI_MAX = 10 * 1024 * 1024;
// The most data rows a sheet may hold (the header and title rows not counted).
inline constexpr size_t IMPORT_ZEILEN_MAX = 5000;
// The most columns with content.
inline constexpr size_t IMPORT_SPALTEN_MAX = 200;
// The rows searched for the header row.
inline constexpr size_t IMPORT_KOPF_SUCHE = 20;
// A workbook's archive: the most entries, and the most bytes unpacked from
// the entries that are read, in total and per entry.
inline constexpr size_t IMPORT_ZIP_EINTRAEGE_MAX = 2000;
inline constexpr size_t IMPORT_ENTPACKT_MAX = 64 * 1024 * 1024;
inline constexpr size_t IMPORT_EINTRAG_MAX = 32 * 1024 * 1024;
// What the cells of a sheet may cost as read: their text (merged cells
// repeat theirs over the merged area) and every cell slot of a row up to
// its last filled column. 24 MB hold 5,000 activities of 27 long fields.
inline constexpr size_t IMPORT_TABELLE_MAX = 24 * 1024 * 1024;
// What the shared strings of a workbook may cost as kept: their text and
// four bytes each (a small file may declare millions of empty ones).
inline constexpr size_t IMPORT_TEXTE_MAX = 24 * 1024 * 1024;
// The most shared strings: no sheet within the bounds shows more.
inline constexpr size_t IMPORT_TEXTE_ANZAHL_MAX =
    (IMPORT_ZEILEN_MAX + IMPORT_KOPF_SUCHE) * IMPORT_SPALTEN_MAX;
// The most bytes of one cell's text as written in the file: a spreadsheet
// cell holds 32,767 characters, at most seven bytes each (_xHHHH_).
inline constexpr size_t IMPORT_ZELLE_MAX = 1024 * 1024;
// Imports that read their file at the same time; further ones wait.
inline constexpr int IMPORT_GLEICHZEITIG = 2;
// Pending previews: their lifetime and the bytes they may hold together.
inline constexpr int IMPORT_ABLAGE_MINUTEN = 30;
inline constexpr size_t IMPORT_ABLAGE_MAX = 64 * 1024 * 1024;

// Thrown by the readers: a German message for the user; nothing is stored.
struct ImportFehler {
  std::string meldung;
};

}  // namespace taverdo
