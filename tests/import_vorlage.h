// A register in the shape of the spreadsheet templates that consultants and
// chambers hand out, written with libxlsxwriter: an instructions sheet
// first, then the register sheet with title rows, merged group headings
// above the header row, a heading merged over two rows, German headings
// that differ from the catalogue's labels, umlauts, line breaks in cells, a
// date cell, and two columns without a catalogue field. The browser tests
// upload the same workbook (tests/browser/vorlage.xlsx, written by the test
// ImportVorlage.Datei when TAVERDO_VORLAGE_SCHREIBEN names the file).
#pragma once
#include <xlsxwriter.h>

#include <stdexcept>
#include <string>

namespace taverdo::test {

inline void vorlage_schreiben(const std::string& datei) {
  lxw_workbook* wb = workbook_new(datei.c_str());
  if (!wb) throw std::runtime_error("workbook_new");
  lxw_worksheet* hinweise = workbook_add_worksheet(wb, "Hinweise");
  worksheet_write_string(hinweise, 0, 0, "So füllen Sie das Verzeichnis aus", nullptr);
  worksheet_write_string(hinweise, 1, 0, "Eine Zeile je Verarbeitungstätigkeit; Pflichtangaben nach Art. 30 DSGVO.",
                         nullptr);

  lxw_worksheet* ws = workbook_add_worksheet(wb, "Verzeichnis VVT");
  lxw_format* fett = workbook_add_format(wb);
  format_set_bold(fett);
  format_set_text_wrap(fett);
  lxw_format* datum = workbook_add_format(wb);
  format_set_num_format(datum, "dd.mm.yyyy");
  lxw_format* umbruch = workbook_add_format(wb);
  format_set_text_wrap(umbruch);

  worksheet_merge_range(ws, 0, 0, 0, 9, "Verzeichnis der Verarbeitungstätigkeiten gem. Art. 30 DSGVO", fett);
  worksheet_write_string(ws, 1, 0, "Verantwortlicher: Tischlerei Grünberger KG, Hauptstraße 5, 8010 Graz", nullptr);
  worksheet_merge_range(ws, 3, 0, 3, 1, "Allgemeines", fett);
  worksheet_merge_range(ws, 3, 2, 3, 3, "Angaben nach Art. 30 Abs. 1", fett);
  worksheet_merge_range(ws, 3, 4, 4, 4, "Kategorien betroffener\nPersonen", fett);
  const char* kopf[] = {"Lfd. Nr.", "Verarbeitungstätigkeit", "Zweck(e) der Verarbeitung", "Rechtsgrundlage", nullptr,
                        "Empfänger", "Löschfrist", "Besondere Kategorien (Art. 9)", "Letzte Prüfung",
                        "Verantwortliche Abteilung"};
  for (int s = 0; s < 10; ++s)
    if (kopf[s]) worksheet_write_string(ws, 4, static_cast<lxw_col_t>(s), kopf[s], fett);
  worksheet_write_string(ws, 4, 10, "Bemerkung intern", fett);

  worksheet_write_number(ws, 5, 0, 1, nullptr);
  worksheet_write_string(ws, 5, 1, "Lohn- und Gehaltsabrechnung", nullptr);
  worksheet_write_string(ws, 5, 2, "Abrechnung der Löhne\nMeldungen an die ÖGK", umbruch);
  worksheet_write_string(ws, 5, 3, "Art. 6 Abs. 1 lit. c DSGVO; Art. 9 Abs. 2 lit. b DSGVO", nullptr);
  worksheet_write_string(ws, 5, 4, "Mitarbeiter, Lehrlinge", nullptr);
  worksheet_write_string(ws, 5, 5, "Steuerberatung, Finanzamt, ÖGK", nullptr);
  worksheet_write_string(ws, 5, 6, "7 Jahre (§ 132 BAO)", nullptr);
  worksheet_write_string(ws, 5, 7, "ja", nullptr);
  lxw_datetime tag = {2025, 3, 1, 0, 0, 0};
  worksheet_write_datetime(ws, 5, 8, &tag, datum);
  worksheet_write_string(ws, 5, 9, "Büro", nullptr);
  worksheet_write_string(ws, 5, 10, "Jährlich mit der Steuerberaterin abstimmen", nullptr);

  worksheet_write_number(ws, 6, 0, 2, nullptr);
  worksheet_write_string(ws, 6, 1, "Kundenaufträge & Angebote", nullptr);
  worksheet_write_string(ws, 6, 2, "Angebote, Aufträge,\nRechnungen", umbruch);
  worksheet_write_string(ws, 6, 3, "Art. 6 Abs. 1 lit. b DSGVO", nullptr);
  worksheet_write_string(ws, 6, 4, "Kunden, Interessenten", nullptr);
  worksheet_write_string(ws, 6, 5, "Spedition", nullptr);
  worksheet_write_string(ws, 6, 6, "nach Zweckerfüllung", nullptr);
  worksheet_write_string(ws, 6, 7, "Nein", nullptr);
  worksheet_write_string(ws, 6, 9, "Werkstätte", nullptr);

  worksheet_write_string(ws, 7, 1, "Videoüberwachung Lager", nullptr);
  worksheet_write_string(ws, 7, 2, "Schutz vor Diebstahl", nullptr);
  worksheet_write_string(ws, 7, 7, "vielleicht", nullptr);
  worksheet_write_string(ws, 7, 8, "03.02.2024", nullptr);
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
}

}  // namespace taverdo::test
