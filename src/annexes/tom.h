// TOM annex: the built-in catalogue of technical and organisational
// measures, the company's stored TOM record (table tom), and what the
// company page, the editor, the checks, the print view and the workbook
// read of it.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "register/anhaenge.h"
#include "register/datensatz.h"
#include "server/db.h"

namespace taverdo {

// One category of the catalogue. The measure text is the identity of a
// measure: the form sends it and the document stores it.
struct TomKategorie {
  std::string key;    // lower-case ASCII; form field erg_<key>, member of "ergaenzung"
  std::string titel;  // heading on the page, in the print view and the workbook
  std::vector<std::string> massnahmen;
};

// TOM_KATALOG: the 11 categories in page order (82 distinct measure texts).
extern const std::vector<TomKategorie> TOM_KATALOG;

// True when the text is a measure text of the catalogue.
bool ist_tom_massnahme(const std::string& text);

// The loaded TOM record. For a company without a tom row all four are empty.
struct TomDaten {
  std::vector<std::string> auswahl;               // ticked measure texts, as stored
  std::map<std::string, std::string> ergaenzung;  // category key -> free text, as stored
  std::string updated;                            // time of the last save (YYYY-MM-DDTHH:MM:SS)
  std::string benutzer;                           // who saved last
  bool unlesbar = false;                          // the stored text is not a JSON object: read as empty
};

// One category of the overview: title, ticked measures in catalogue order,
// trimmed free text (may be empty when measures are ticked).
struct TomAbschnitt {
  std::string titel;
  std::vector<std::string> massnahmen;
  std::string ergaenzung;
};

// tom_dokument: the stored JSON text of a selection and the free texts:
// {"auswahl": [...], "ergaenzung": {<all 11 keys in catalogue order>}} with
// ", " / ": " separators and non-ASCII as UTF-8. Keys missing from
// ergaenzung are written as "". The values are written as given.
std::string tom_dokument(const std::vector<std::string>& auswahl,
                         const std::map<std::string, std::string>& ergaenzung);

// tom_lesen: auswahl and ergaenzung of a stored document. A missing member
// counts as empty, non-text elements are skipped. A text that is not a JSON
// object is read as an empty document marked unlesbar, so that every page
// keeps working and the TOM page can say that the next save replaces it.
TomDaten tom_lesen(const std::string& daten);

// tom_laden: the TOM record of company mid (one query).
TomDaten tom_laden(db::Verbindung& con, std::int64_t mid);
// tom_laden on the request's connection.
TomDaten tom_laden(std::int64_t mid);

// tom_erfasst over a loaded record: the selection is not empty (texts no
// longer in the catalogue count too) or one free text is not blank.
bool tom_erfasst(const TomDaten& t);

// tom_uebersicht over a loaded record: one entry per category that has a
// ticked measure or a non-empty free text, in catalogue order; measures in
// catalogue order, only texts of that category. Empty: nothing recorded.
std::vector<TomAbschnitt> tom_uebersicht(const TomDaten& t);
// tom_uebersicht of company mid (print view, workbook).
std::vector<TomAbschnitt> tom_uebersicht(db::Verbindung& con, std::int64_t mid);
// tom_uebersicht on the request's connection.
std::vector<TomAbschnitt> tom_uebersicht(std::int64_t mid);

// The same, reading tom_erfasst of company m itself.
std::optional<std::string> tom_verweis_ohne_toms(db::Verbindung& con, const Datensatz& m,
                                                 const std::vector<Datensatz>& rows);

}  // namespace taverdo
