// Template data of the import pages.
#include "import/vorschau.h"

#include "common/text.h"
#include "import/grenzen.h"
#include "register/katalog.h"

namespace taverdo {

namespace {

// Holds the values that the upload form and the preview share. The message is optional, and
// hat_meldung tells whether there is one.
Daten grund(const Datensatz& m, const std::string& titel, const std::string& meldung) {
  Daten d;
  d.set("titel", titel);
  d.set("mid", wert(m, "id"));
  d.set("mandant_name", wert(m, "name"));
  d.set("hat_meldung", !meldung.empty());
  d.set("meldung", meldung);
  return d;
}

Daten option(const std::string& wert_text, const std::string& text, bool gewaehlt) {
  Daten o;
  o.set("wert", wert_text);
  o.set("text", text);
  o.set("gewaehlt", gewaehlt);
  return o;
}

Daten spalten_daten(const Kopf& k) {
  Daten liste{Daten::type::list};
  for (const auto& sp : k.spalten) {
    Daten s;
    // spalten_anwenden looks for a form field named "spalte_" plus this index, so it must stay the
    // column's position in the sheet.
    s.set("index", std::to_string(sp.index));
    s.set("buchstabe", spalte_buchstaben(sp.index));
    s.set("ueberschrift", sp.ueberschrift);
    s.set("erkannt", sp.erkannt);
    Daten optionen{Daten::type::list};
    // ziel is a std::string, so these comparisons are by text and not by pointer. The choice shown
    // is the automatic match or the one the user sent.
    optionen.push_back(option(NOTIZEN_MIT_UEBERSCHRIFT, "in „Notizen“ mit Überschrift", sp.ziel == NOTIZEN_MIT_UEBERSCHRIFT));
    optionen.push_back(option(NICHT_UEBERNEHMEN, "nicht übernehmen", sp.ziel == NICHT_UEBERNEHMEN));
    for (const auto& f : FIELDS) optionen.push_back(option(f.key, f.label, sp.ziel == f.key));
    s.set("optionen", optionen);
    liste.push_back(s);
  }
  return liste;
}

std::string aktion_text(const ImportZeile& z) {
  // No default branch, so a compiler can warn when ImportArt gains a value. The return after the
  // switch covers values outside the enumeration.
  switch (z.art) {
    case ImportArt::neu:
      return "neu";
    case ImportArt::aktualisiert:
      return "aktualisiert den bestehenden Eintrag";
    case ImportArt::unveraendert:
      return "unverändert";
    case ImportArt::uebersprungen:
      return "wird übersprungen: " + verbinden_text(z.meldungen, " ");
  }
  return {};
}

// Returns string literals, which stay valid for the whole run of the program.
const char* aktion_klasse(ImportArt art) {
  switch (art) {
    case ImportArt::neu:
      return "neu";
    case ImportArt::aktualisiert:
      return "aktualisiert";
    case ImportArt::unveraendert:
      return "unveraendert";
    case ImportArt::uebersprungen:
      return "uebersprungen";
  }
  return "";
}

Daten zeilen_daten(const ImportPlan& p) {
  Daten liste{Daten::type::list};
  // Skipped and unchanged rows are listed too, in sheet order, so the user sees what happens to
  // every planned row.
  for (const auto& z : p.zeilen) {
    Daten r;
    r.set("zeile", std::to_string(z.zeile));
    r.set("nr", wert(z.daten, "nr"));
    r.set("bezeichnung", wert(z.daten, "bezeichnung"));
    r.set("aktion", aktion_text(z));
    r.set("klasse", std::string(aktion_klasse(z.art)));
    r.set("hat_luecken", !z.luecken.empty());
    r.set("luecken", verbinden_text(z.luecken, "; "));
    liste.push_back(r);
  }
  return liste;
}

}  // namespace

Daten import_formular_daten(const Datensatz& m, const std::string& meldung) {
  Daten d = grund(m, "Verarbeitungstätigkeiten importieren", meldung);
  // Whole megabytes: 10 * 1024 * 1024 gives "10". A limit that is not a multiple of a megabyte
  // would be shown rounded down.
  d.set("datei_max", std::to_string(IMPORT_DATEI_MAX / (1024 * 1024)));
  d.set("zeilen_max", std::to_string(IMPORT_ZEILEN_MAX));
  return d;
}

Daten vorschau_daten(const Datensatz& m, const std::string& token, const std::string& dateiname,
                     const ImportQuelle& q, const ImportPlan* plan, const std::string& meldung) {
  Daten d = grund(m, "Import prüfen", meldung);
  d.set("token", token);
  d.set("dateiname", dateiname);
  d.set("art", q.csv ? "CSV-Datei" : "Excel-Arbeitsmappe");
  // wahl_lesen compares this value with the sheet chosen in the form. If they differ, the column
  // assignments are ignored, as they belong to another sheet.
  d.set("blatt_gezeigt", std::to_string(q.blatt));
  d.set("mehrere_blaetter", q.blaetter.size() > 1);
  Daten blaetter{Daten::type::list};
  for (size_t i = 0; i < q.blaetter.size(); ++i) blaetter.push_back(option(std::to_string(i), q.blaetter[i], i == q.blatt));
  d.set("blaetter", blaetter);
  d.set("hat_blatt", !q.blaetter.empty());
  d.set("blatt_name", q.blaetter.empty() ? std::string() : q.blaetter[q.blatt]);
  d.set("hat_plan", plan != nullptr);
  // Without a plan there is no header row to show, so the accesses to q.kopf and the plan below
  // must not be reached. The sheet list is already set, so another sheet can be chosen.
  if (!plan) return d;
  // kopf.zeile is an index into the rows kept, while nummer is the row in the file. The two differ
  // as soon as an empty row was left out above the header.
  d.set("kopfzeile", std::to_string(q.tabelle.zeilen[q.kopf.zeile].nummer));
  d.set("spalten", spalten_daten(q.kopf));
  // import_bestaetigen compares the form's "plan" value with a freshly computed digest and writes
  // only if both are equal.
  d.set("plan", plan->fingerabdruck);
  d.set("neu", std::to_string(plan->neu));
  d.set("aktualisiert", std::to_string(plan->aktualisiert));
  d.set("unveraendert", std::to_string(plan->unveraendert));
  d.set("uebersprungen", std::to_string(plan->uebersprungen));
  d.set("hat_zeilen", !plan->zeilen.empty());
  d.set("zeilen", zeilen_daten(*plan));
  return d;
}

}  // namespace taverdo
