// Matching a sheet's headings to the field catalogue and finding its header
// row. A heading matches a field by its exact label, then by the label with
// letter case, umlauts, punctuation and blanks ignored (also without parts
// in parentheses), then by a short list of headings that registers often use
// instead ("Zweck", "Rechtsgrundlage", "Löschfrist", "Empfänger", ...).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/tabelle.h"

namespace taverdo {

// The catalogue key a heading stands for, or nothing.
std::optional<std::string> feld_fuer_ueberschrift(std::string_view ueberschrift);

// The form in which headings are compared: lower case, umlauts and ß as
// ae/oe/ue/ss, only letters and digits kept.
std::string ueberschrift_normal(std::string_view text);

// The column's assignment: a catalogue key, NOTIZEN_MIT_UEBERSCHRIFT (into
// "Notizen" with the heading) or NICHT_UEBERNEHMEN.
inline constexpr const char* NOTIZEN_MIT_UEBERSCHRIFT = "";
inline constexpr const char* NICHT_UEBERNEHMEN = "-";

struct Spalte {
  size_t index = 0;          // column from 0
  std::string ueberschrift;  // the heading as in the file ("Spalte C" when empty)
  std::string ziel;          // key, NOTIZEN_MIT_UEBERSCHRIFT or NICHT_UEBERNEHMEN
  bool erkannt = false;      // matched by its heading
};

struct Kopf {
  size_t zeile = 0;  // index into Tabelle::zeilen
  std::vector<Spalte> spalten;
};

// The header row among the first rows: the one whose headings match the most
// distinct fields (at least two); nothing when no row does.
std::optional<Kopf> kopf_finden(const Tabelle& t);

// The number of distinct fields the headings of a row match.
size_t kopf_treffer(const TabellenZeile& z);

// The letters of a zero-based column (0 -> "A").
std::string spalte_buchstaben(size_t index);

}  // namespace taverdo
