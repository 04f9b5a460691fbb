// The print view's data: master data, one block per activity, the annexes.
// All values are handed over as plain texts; the template escapes them.
#include "documents/druck.h"

#include <algorithm>

#include "annexes/audit.h"
#include "annexes/avv.h"
#include "annexes/tom.h"
#include "common/datum.h"
#include "documents/eintraege.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "register/pruefung.h"

namespace taverdo {

namespace {

const char* const LEER = "–";

std::string oder_strich(const std::string& s) { return s.empty() ? std::string(LEER) : s; }

// The template engine copies whatever it is handed: values are moved into
// objects through operator[], and each list is copied exactly once, so a
// register of a thousand activities does not copy its texts over and over.
void setzen(Daten& d, const char* key, Daten wert) { d[key] = std::move(wert); }

Daten liste(const std::vector<Daten>& elemente) {
  Daten l{Daten::type::list};
  for (const auto& e : elemente) l.push_back(e);
  return l;
}

// One table row: header and value.
Daten reihe(const std::string& kopf, const std::string& wert) {
  Daten z;
  setzen(z, "kopf", Daten(kopf));
  setzen(z, "wert", Daten(wert));
  return z;
}

// One table row whose value has several lines (joined by line breaks).
Daten reihe_zeilen(const std::string& kopf, const std::vector<std::string>& zeilen) {
  std::vector<Daten> l;
  for (size_t i = 0; i < zeilen.size(); ++i) {
    Daten o;
    setzen(o, "text", Daten(zeilen[i]));
    setzen(o, "umbruch", Daten(i + 1 < zeilen.size()));
    l.push_back(std::move(o));
  }
  Daten z;
  setzen(z, "kopf", Daten(kopf));
  setzen(z, "zeilen", liste(l));
  return z;
}

Daten block(const std::string& kopf, const std::vector<Daten>& reihen) {
  Daten b;
  setzen(b, "kopf", Daten(kopf));
  setzen(b, "reihen", liste(reihen));
  return b;
}

Daten stammdaten(const Datensatz& m, const std::string& stand) {
  return liste({reihe("Name", wert(m, "name")), reihe("Rolle", wert(m, "rolle")),
                reihe("Anschrift", oder_strich(wert(m, "anschrift"))),
                reihe("Kontakt", oder_strich(wert(m, "kontakt"))),
                reihe("Datenschutzbeauftragter", oder_strich(wert(m, "dsb"))),
                reihe("Gemeinsam Verantwortliche / Vertreter", oder_strich(wert(m, "vertreter"))),
                reihe("Stand", stand)});
}

Daten tom_anhang(const std::vector<TomAbschnitt>& toms) {
  std::vector<Daten> l;
  for (const auto& t : toms) {
    Daten a;
    setzen(a, "titel", Daten(t.titel));
    setzen(a, "massnahmen", textliste(t.massnahmen));
    setzen(a, "ergaenzung", Daten(t.ergaenzung));
    l.push_back(std::move(a));
  }
  return liste(l);
}

Daten vertrag_block(const AvvUebersicht& v) {
  const Datensatz& a = v.vertrag;
  std::vector<Daten> l;
  auto immer = [&](const char* kopf, const std::string& s) { l.push_back(reihe_zeilen(kopf, {s})); };
  auto wenn = [&](const char* kopf, const std::string& s) {
    if (!s.empty()) immer(kopf, s);
  };
  wenn("Leistung / Zweck", wert(a, "leistung"));
  immer("Vertrag vom", oder_strich(deutsch(wert(a, "vertrag_vom"))));
  immer("Ablageort des Vertrags", oder_strich(wert(a, "ablage")));
  wenn("Drittland / Garantien", wert(a, "drittland"));
  wenn("Nächste Prüfung", deutsch(wert(a, "naechste_pruefung")));
  std::vector<std::string> verknuepft;
  for (const auto& e : v.verarbeitungen) verknuepft.push_back(e.nr + " " + e.bezeichnung);
  if (verknuepft.empty()) verknuepft.push_back(LEER);
  l.push_back(reihe_zeilen("Verarbeitungstätigkeiten", verknuepft));
  wenn("Notizen", wert(a, "notizen"));
  return block(wert(a, "dienstleister") + " – " + wert(a, "status"), l);
}

Daten audit_block(const Datensatz& a) {
  std::vector<Daten> l;
  auto wenn = [&](const char* kopf, const std::string& s) {
    if (!s.empty()) l.push_back(reihe(kopf, s));
  };
  l.push_back(reihe("Durchgeführt von", wert(a, "pruefer")));
  wenn("Umfang", wert(a, "umfang"));
  l.push_back(reihe("Ergebnis", wert(a, "ergebnis")));
  wenn("Feststellungen", wert(a, "feststellungen"));
  const std::string& massnahmen = wert(a, "massnahmen");
  const std::string& erledigt = wert(a, "erledigt_bis");
  wenn("Maßnahmen", erledigt.empty() || massnahmen.empty()
                        ? massnahmen
                        : massnahmen + " (erledigt bis " + deutsch(erledigt) + ")");
  wenn("Nächstes Audit", deutsch(wert(a, "naechstes")));
  wenn("Bericht / Nachweise", wert(a, "bericht"));
  return block(deutsch(wert(a, "datum")) + " – " + wert(a, "art"), l);
}

}  // namespace

void druck_eintrag_schreiben(std::string& out, const Datensatz& e, bool auftragsverarbeiter) {
  static const size_t NR = feld_nr("nr"), BEZEICHNUNG = feld_nr("bezeichnung");
  auto text = [&out](std::string_view t) { out.append(t.data(), t.size()); };
  text("<table class=\"print-v\">\n<tr><th colspan=\"2\" style=\"width:auto\">");
  html_anhaengen(out, wert(e, NR));
  text(" – ");
  html_anhaengen(out, wert(e, BEZEICHNUNG));
  text("</th></tr>\n");
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    if (i == NR || i == BEZEICHNUNG) continue;
    const Feld& f = FIELDS[i];
    const std::string& v = wert(e, i);
    const bool leer = v.empty() || v == LEER;
    // Optional fields, and the client field of a controller, only when filled.
    if (leer && (f.zusatz || (f.nur_auftragsverarbeiter && !auftragsverarbeiter))) continue;
    text("<tr><th>");
    html_anhaengen(out, f.label);
    text("</th><td>");
    html_anhaengen(out, v.empty() ? std::string_view(LEER) : std::string_view(v));
    text("</td></tr>\n");
  }
  text("</table>\n");
}

std::string druck_eintraege(const std::vector<Datensatz>& eintraege, bool auftragsverarbeiter) {
  std::string out;
  out.reserve(eintraege.size() * 2500);
  for (const auto& e : eintraege) druck_eintrag_schreiben(out, e, auftragsverarbeiter);
  return out;
}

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

namespace {

// Everything of druck.html but the activity blocks.
Daten druck_daten_ohne_eintraege(const RegisterDokument& d, const std::string& stand, size_t offen) {
  Daten x;
  setzen(x, "titel", Daten(druck_titel(wert(d.mandant, "rolle"))));
  setzen(x, "hat_luecken", Daten(offen > 0));
  setzen(x, "luecken", Daten(std::to_string(offen)));
  setzen(x, "stammdaten", stammdaten(d.mandant, stand));

  setzen(x, "hat_toms", Daten(!d.toms.empty()));
  setzen(x, "toms", tom_anhang(d.toms));

  std::vector<Daten> vertraege;
  for (const auto& v : d.vertraege) vertraege.push_back(vertrag_block(v));
  setzen(x, "hat_vertraege", Daten(!d.vertraege.empty()));
  setzen(x, "vertraege", liste(vertraege));

  std::vector<Daten> audits;
  for (const auto& a : d.audits) audits.push_back(audit_block(a));
  setzen(x, "hat_audits", Daten(!d.audits.empty()));
  setzen(x, "audits", liste(audits));
  return x;
}

}  // namespace

Daten druck_daten(const RegisterDokument& d, const std::string& stand, Seitenteile* teile) {
  const bool av = wert(d.mandant, "rolle") == "Auftragsverarbeiter";
  Daten x = druck_daten_ohne_eintraege(d, stand, offene_punkte(d));
  // The activity blocks are written directly; for the browser they are a
  // part the frame sets in, never copied through the template engine.
  if (teile) {
    teile->emplace_back("eintraege", druck_eintraege(d.eintraege, av));
    setzen(x, "eintraege", Daten(teil_marke("eintraege")));
  } else {
    setzen(x, "eintraege", Daten(druck_eintraege(d.eintraege, av)));
  }
  return x;
}

Daten druck_seite(db::Verbindung& con, Datensatz m, const std::string& stand, Seitenteile& teile) {
  RegisterDokument d;
  const std::int64_t mid = datensatz_id(m);
  d.mandant = std::move(m);
  d.aktive_avv = aktive_avv(con, mid);
  const bool av = wert(d.mandant, "rolle") == "Auftragsverarbeiter";
  std::string bloecke;
  // The count comes from the index; the blocks' text is allocated once.
  if (auto z = con.eine("SELECT COUNT(*) FROM verarbeitung WHERE mandant_id = ?", {mid}))
    bloecke.reserve(static_cast<size_t>(std::max<std::int64_t>(z->zahl(size_t{0}), 0)) * 2600);
  size_t offen = luecken_mandant(d.mandant).size();
  bool verweis = false;
  alle_eintraege_je_zeile(con, mid, [&](const Datensatz& e) {
    offen += luecken_eintrag(d.mandant, e, &d.aktive_avv).size();
    verweis = verweis || verweist_auf_allgemeine_toms(e);
    druck_eintrag_schreiben(bloecke, e, av);
  });
  // The TOM record is read once for both the check and the annex.
  const TomDaten tom = tom_laden(con, mid);
  d.tom_erfasst = tom_erfasst(tom);
  d.toms = tom_uebersicht(tom);
  d.audits = audits(con, mid);
  d.vertraege = avv_uebersicht(con, mid);
  if (tom_verweis_warnung(verweis, d.tom_erfasst)) ++offen;
  Daten x = druck_daten_ohne_eintraege(d, stand, offen);
  teile.emplace_back("eintraege", std::move(bloecke));
  setzen(x, "eintraege", Daten(teil_marke("eintraege")));
  return x;
}

}  // namespace taverdo
