// Template data of the import pages.
#include "import/vorschau.h"

#include "common/datum.h"
#include "common/text.h"
#include "import/grenzen.h"
#include "register/katalog.h"

namespace taverdo {

namespace {

// Both page builders start from this, so title, company id and name and the message sit under the
// same keys on either page. The flag is derived from the message text: an empty message means
// there is none.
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

// Each column gets its own full option list: the two special targets first, then one option per
// entry of FIELDS in that order. The selected one is found by comparing the column's target with
// the option's value; a target that matches none leaves the list without a selection.
Daten spalten_daten(const Kopf& k) {
  Daten liste{Daten::type::list};
  for (const auto& sp : k.spalten) {
    Daten s;
    s.set("index", std::to_string(sp.index));
    s.set("buchstabe", spalte_buchstaben(sp.index));
    s.set("ueberschrift", sp.ueberschrift);
    s.set("erkannt", sp.erkannt);
    Daten optionen{Daten::type::list};
    optionen.push_back(option(NOTIZEN_MIT_UEBERSCHRIFT, "in „Notizen“ mit Überschrift", sp.ziel == NOTIZEN_MIT_UEBERSCHRIFT));
    optionen.push_back(option(NICHT_UEBERNEHMEN, "nicht übernehmen", sp.ziel == NICHT_UEBERNEHMEN));
    for (const auto& f : FIELDS) optionen.push_back(option(f.key, f.label, sp.ziel == f.key));
    s.set("optionen", optionen);
    liste.push_back(s);
  }
  return liste;
}

// The switch has no default, so a compiler can warn when an enumerator is added without a text.
// The case nicht yields an empty string.
std::string erkannt_text(Erkannt e) {
  switch (e) {
    case Erkannt::nr:
      return "erkannt an der Nr.";
    case Erkannt::bezeichnung:
      return "erkannt an der Bezeichnung, die Zeile hat keine Nr.";
    case Erkannt::nicht:
      break;
  }
  return {};
}

// The existing activity a row updates, as stored: number and designation.
std::string bestehend(const ImportZeile& z) {
  std::string r = "„" + z.alt_bezeichnung + "“";
  // A number of only white space counts as none. With number "12" and designation "Lohn" the
  // result is 12 „Lohn“, without a number just „Lohn“.
  if (!trim(z.alt_nr).empty()) r = z.alt_nr + " " + r;
  return r;
}

std::string aktion_text(const ImportZeile& z) {
  switch (z.art) {
    case ImportArt::neu:
      return "neu";
    case ImportArt::aktualisiert:
      return "aktualisiert den bestehenden Eintrag " + bestehend(z) + " (" + erkannt_text(z.erkannt) + ")";
    case ImportArt::unveraendert:
      return "unverändert: " + bestehend(z) + " (" + erkannt_text(z.erkannt) + ")";
    case ImportArt::uebersprungen:
      return "kann nicht gespeichert werden: " + verbinden_text(z.meldungen, " ");
  }
  return {};
}

// A value in the list of changes: shortened, an empty one as "(leer)".
std::string kurz(const std::string& w) {
  // Only real values get quotation marks, so a stored text "(leer)" shows as „(leer)“ and stays
  // distinct from an empty value.
  return w.empty() ? std::string("(leer)") : "„" + kuerzen(w, 70) + "“";
}

Daten aenderungen_daten(const ImportZeile& z) {
  Daten liste{Daten::type::list};
  for (const auto& a : z.aenderungen) {
    Daten e;
    e.set("feld", feld(a.key)->label);
    e.set("alt", kurz(a.alt));
    e.set("neu", kurz(a.neu));
    liste.push_back(e);
  }
  return liste;
}

Daten gekuerzt_daten(const ImportZeile& z) {
  Daten liste{Daten::type::list};
  for (const auto& key : z.gekuerzt) {
    Daten e;
    e.set("feld", feld(key)->label);
    liste.push_back(e);
  }
  return liste;
}

// Fixed ASCII words for the template, kept apart from the wording of aktion_text so that the
// display text can change without touching them.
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

// Keeps the order of the plan and includes rows that cannot be stored; vorschau_daten lists those
// a second time with their reasons.
Daten zeilen_daten(const ImportPlan& p) {
  Daten liste{Daten::type::list};
  for (const auto& z : p.zeilen) {
    Daten r;
    r.set("zeile", std::to_string(z.zeile));
    r.set("nr", wert(z.daten, "nr"));
    r.set("bezeichnung", wert(z.daten, "bezeichnung"));
    r.set("aktion", aktion_text(z));
    r.set("klasse", std::string(aktion_klasse(z.art)));
    r.set("hat_luecken", !z.luecken.empty());
    r.set("luecken", verbinden_text(z.luecken, "; "));
    r.set("hat_aenderungen", !z.aenderungen.empty());
    r.set("aenderungen", aenderungen_daten(z));
    r.set("hat_gekuerzt", !z.gekuerzt.empty());
    r.set("gekuerzt", gekuerzt_daten(z));
    liste.push_back(r);
  }
  return liste;
}

}  // namespace

Daten import_formular_daten(const Datensatz& m, const std::string& meldung) {
  Daten d = grund(m, "Verarbeitungstätigkeiten importieren", meldung);
  // Whole megabytes, rounded down by the integer division: 10485760 bytes give "10".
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
  d.set("blatt_gezeigt", std::to_string(q.blatt));
  d.set("mehrere_blaetter", q.blaetter.size() > 1);
  Daten blaetter{Daten::type::list};
  // The option value is the sheet's index from 0, not its name, so it can be compared with q.blatt
  // and sheets of equal name stay distinct.
  for (size_t i = 0; i < q.blaetter.size(); ++i) blaetter.push_back(option(std::to_string(i), q.blaetter[i], i == q.blatt));
  d.set("blaetter", blaetter);
  d.set("hat_blatt", !q.blaetter.empty());
  // The empty list is tested first because indexing it would be undefined; otherwise q.blatt must
  // be a valid index into q.blaetter.
  d.set("blatt_name", q.blaetter.empty() ? std::string() : q.blaetter[q.blatt]);
  d.set("hat_plan", plan != nullptr);
  // Everything below reads the plan or the header found for it, so without a plan those keys stay
  // unset and the template has hat_plan to tell the cases apart.
  if (!plan) return d;
  // q.kopf.zeile is an index into the rows kept, which leave out empty ones, while nummer is the
  // row in the file. If rows 1 and 2 are empty and the header is in row 3, the index is 0 and the
  // page shows "3".
  d.set("kopfzeile", std::to_string(q.tabelle.zeilen[q.kopf.zeile].nummer));
  d.set("spalten", spalten_daten(q.kopf));
  d.set("plan", plan->fingerabdruck);
  d.set("neu", std::to_string(plan->neu));
  d.set("aktualisiert", std::to_string(plan->aktualisiert));
  d.set("unveraendert", std::to_string(plan->unveraendert));
  d.set("uebersprungen", std::to_string(plan->uebersprungen));
  d.set("hat_zeilen", !plan->zeilen.empty());
  d.set("zeilen", zeilen_daten(*plan));
  // Fields the file does not hold keep their stored values in an update.
  d.set("hat_fehlende", !plan->fehlende_felder.empty() && plan->aktualisiert + plan->unveraendert > 0);
  d.set("fehlende", verbinden_text(plan->fehlende_felder, ", "));
  // Rows that cannot be stored are named; the import then needs the
  // explicit choice to store the others.
  Daten fehlerhaft{Daten::type::list};
  for (const auto& z : plan->zeilen) {
    if (z.art != ImportArt::uebersprungen) continue;
    Daten e;
    e.set("zeile", std::to_string(z.zeile));
    e.set("hat_bezeichnung", !wert(z.daten, "bezeichnung").empty());
    e.set("bezeichnung", wert(z.daten, "bezeichnung"));
    e.set("grund", verbinden_text(z.meldungen, " "));
    fehlerhaft.push_back(e);
  }
  // Unchanged rows count too: 3 new, 2 updated and 5 unchanged make 10.
  const size_t speicherbar = plan->neu + plan->aktualisiert + plan->unveraendert;
  d.set("hat_fehlerhafte", plan->uebersprungen > 0);
  d.set("fehlerhafte", fehlerhaft);
  // The verb is part of the text because it changes with the count: 1 gives "Eine Zeile der Datei
  // kann", 4 gives "4 Zeilen der Datei können".
  d.set("fehlerhafte_text", plan->uebersprungen == 1
                                ? std::string("Eine Zeile der Datei kann")
                                : std::to_string(plan->uebersprungen) + " Zeilen der Datei können");
  // Leaving out the faulty rows is offered only if there are some and others remain: 2 skipped and
  // 0 storable give false.
  d.set("ohne_fehlerhafte_moeglich", plan->uebersprungen > 0 && speicherbar > 0);
  d.set("ohne_fehlerhafte_text", "Nur die übrigen " + std::to_string(speicherbar) + " Zeilen importieren");
  return d;
}

}  // namespace taverdo
