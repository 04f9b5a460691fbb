// Catalogue fields of the annex forms as template data.
#include "annexes/formular.h"

#include "common/datum.h"

namespace taverdo {

Daten anhang_feld_daten(const Feld& f, const std::string& w) {
  Daten d;
  d.set("key", f.key);
  d.set("label", f.label);
  d.set("pflicht", f.required);
  d.set("wide", f.kind == FeldArt::area);
  // A stored date in basic or week form goes into the date input as the
  // same day in YYYY-MM-DD; a text that is no date stays in a text input,
  // where it is seen and kept.
  const auto als_datum = f.kind == FeldArt::date ? datum_fuer_eingabe(w) : std::nullopt;
  const bool datum_als_text = f.kind == FeldArt::date && !als_datum;
  d.set("ist_text", f.kind == FeldArt::text || datum_als_text);
  d.set("ist_area", f.kind == FeldArt::area);
  d.set("ist_select", f.kind == FeldArt::select);
  d.set("ist_date", als_datum.has_value());
  d.set("wert", als_datum ? *als_datum : w);
  Daten optionen{Daten::type::list};
  for (const auto& o : f.options) {
    Daten od;
    od.set("text", o);
    od.set("gewaehlt", o == w);
    optionen.push_back(od);
  }
  d.set("optionen", optionen);
  d.set("hat_hilfe", !f.hint.empty() || !f.beispiel.empty());
  d.set("hat_hint", !f.hint.empty());
  d.set("hint", f.hint);
  d.set("hat_beispiel", !f.beispiel.empty());
  d.set("beispiel", f.beispiel);
  return d;
}

}  // namespace taverdo
