// The print view's data: master data, one block per activity, the annexes.
// All values are handed over as plain texts; the template escapes them.
#include "documents/druck.h"

#include "annexes/tom.h"
#include "common/datum.h"
#include "register/katalog.h"
#include "register/pruefung.h"

namespace taverdo {

namespace {

const char* const LEER = "–";

std::string oder_strich(const std::string& s) { return s.empty() ? std::string(LEER) : s; }

// One table row: header and one or more lines of value (joined by line
// breaks in the page).
Daten zeile(const std::string& kopf, const std::vector<std::string>& zeilen) {
  kainjow::mustache::list l;
  for (size_t i = 0; i < zeilen.size(); ++i) {
    kainjow::mustache::object o;
    o.emplace("text", zeilen[i]);
    o.emplace("umbruch", Daten(i + 1 < zeilen.size()));
    l.emplace_back(o);
  }
  Daten z;
  z.set("kopf", kopf);
  z.set("zeilen", Daten(l));
  return z;
}

Daten zeile(const std::string& kopf, const std::string& wert) { return zeile(kopf, std::vector<std::string>{wert}); }

Daten block(const std::string& kopf, const kainjow::mustache::list& reihen) {
  Daten b;
  b.set("kopf", kopf);
  b.set("reihen", Daten(reihen));
  return b;
}

Daten stammdaten(const Datensatz& m, const std::string& stand) {
  kainjow::mustache::list l;
  l.emplace_back(zeile("Name", wert(m, "name")));
  l.emplace_back(zeile("Rolle", wert(m, "rolle")));
  l.emplace_back(zeile("Anschrift", oder_strich(wert(m, "anschrift"))));
  l.emplace_back(zeile("Kontakt", oder_strich(wert(m, "kontakt"))));
  l.emplace_back(zeile("Datenschutzbeauftragter", oder_strich(wert(m, "dsb"))));
  l.emplace_back(zeile("Gemeinsam Verantwortliche / Vertreter", oder_strich(wert(m, "vertreter"))));
  l.emplace_back(zeile("Stand", stand));
  return Daten(l);
}

Daten eintrag_block(const Datensatz& e, bool auftragsverarbeiter) {
  kainjow::mustache::list l;
  l.reserve(FIELDS.size());
  for (const auto& f : FIELDS) {
    if (f.key == "nr" || f.key == "bezeichnung") continue;
    const std::string& v = wert(e, f.key);
    const bool leer = v.empty() || v == LEER;
    // Optional fields, and the client field of a controller, only when filled.
    if (leer && (f.zusatz || (f.nur_auftragsverarbeiter && !auftragsverarbeiter))) continue;
    l.emplace_back(zeile(f.label, oder_strich(v)));
  }
  return block(wert(e, "nr") + " – " + wert(e, "bezeichnung"), l);
}

Daten tom_anhang(const std::vector<TomAbschnitt>& toms) {
  kainjow::mustache::list l;
  for (const auto& t : toms) {
    Daten a;
    a.set("titel", t.titel);
    a.set("massnahmen", textliste(t.massnahmen));
    a.set("ergaenzung", t.ergaenzung);
    l.emplace_back(a);
  }
  return Daten(l);
}

Daten vertrag_block(const AvvUebersicht& v) {
  const Datensatz& a = v.vertrag;
  kainjow::mustache::list l;
  auto wenn = [&](const char* kopf, const std::string& s) {
    if (!s.empty()) l.emplace_back(zeile(kopf, s));
  };
  wenn("Leistung / Zweck", wert(a, "leistung"));
  l.emplace_back(zeile("Vertrag vom", oder_strich(deutsch(wert(a, "vertrag_vom")))));
  l.emplace_back(zeile("Ablageort des Vertrags", oder_strich(wert(a, "ablage"))));
  wenn("Drittland / Garantien", wert(a, "drittland"));
  wenn("Nächste Prüfung", deutsch(wert(a, "naechste_pruefung")));
  std::vector<std::string> verknuepft;
  for (const auto& e : v.verarbeitungen) verknuepft.push_back(e.nr + " " + e.bezeichnung);
  if (verknuepft.empty()) verknuepft.push_back(LEER);
  l.emplace_back(zeile("Verarbeitungstätigkeiten", verknuepft));
  wenn("Notizen", wert(a, "notizen"));
  return block(wert(a, "dienstleister") + " – " + wert(a, "status"), l);
}

Daten audit_block(const Datensatz& a) {
  kainjow::mustache::list l;
  auto wenn = [&](const char* kopf, const std::string& s) {
    if (!s.empty()) l.emplace_back(zeile(kopf, s));
  };
  l.emplace_back(zeile("Durchgeführt von", wert(a, "pruefer")));
  wenn("Umfang", wert(a, "umfang"));
  l.emplace_back(zeile("Ergebnis", wert(a, "ergebnis")));
  wenn("Feststellungen", wert(a, "feststellungen"));
  const std::string& massnahmen = wert(a, "massnahmen");
  const std::string& erledigt = wert(a, "erledigt_bis");
  if (!massnahmen.empty())
    l.emplace_back(zeile("Maßnahmen", erledigt.empty() ? massnahmen
                                                      : massnahmen + " (erledigt bis " + deutsch(erledigt) + ")"));
  wenn("Nächstes Audit", deutsch(wert(a, "naechstes")));
  wenn("Bericht / Nachweise", wert(a, "bericht"));
  return block(deutsch(wert(a, "datum")) + " – " + wert(a, "art"), l);
}

}  // namespace

std::string druck_titel(const std::string& rolle) {
  if (rolle == "Auftragsverarbeiter")
    return "Verzeichnis zu allen Kategorien von im Auftrag eines Verantwortlichen durchgeführten Tätigkeiten "
           "der Verarbeitung (Art. 30 Abs. 2 DSGVO)";
  return "Verzeichnis von Verarbeitungstätigkeiten (Art. 30 Abs. 1 DSGVO)";
}

size_t offene_punkte(const RegisterDokument& d) {
  size_t n = luecken_mandant(d.mandant).size();
  for (const auto& e : d.eintraege) n += luecken_eintrag(d.mandant, e, &d.aktive_avv).size();
  if (tom_verweis_ohne_toms(d.mandant, d.eintraege, d.tom_erfasst)) ++n;
  return n;
}

Daten druck_daten(const RegisterDokument& d, const std::string& stand) {
  const bool av = wert(d.mandant, "rolle") == "Auftragsverarbeiter";
  const size_t offen = offene_punkte(d);
  Daten x;
  x.set("titel", druck_titel(wert(d.mandant, "rolle")));
  x.set("hat_luecken", offen > 0);
  x.set("luecken", std::to_string(offen));
  x.set("stammdaten", stammdaten(d.mandant, stand));

  kainjow::mustache::list eintraege;
  eintraege.reserve(d.eintraege.size());
  for (const auto& e : d.eintraege) eintraege.emplace_back(eintrag_block(e, av));
  x.set("eintraege", Daten(eintraege));

  x.set("hat_toms", !d.toms.empty());
  x.set("toms", tom_anhang(d.toms));

  kainjow::mustache::list vertraege;
  for (const auto& v : d.vertraege) vertraege.emplace_back(vertrag_block(v));
  x.set("hat_vertraege", !d.vertraege.empty());
  x.set("vertraege", Daten(vertraege));

  kainjow::mustache::list audits;
  for (const auto& a : d.audits) audits.emplace_back(audit_block(a));
  x.set("hat_audits", !d.audits.empty());
  x.set("audits", Daten(audits));
  return x;
}

}  // namespace taverdo
