// The print view's data: master data, one block per activity, the annexes.
// Short values go to the template, which escapes them; the long tables
// (activities, contracts, audits) are written here, every value escaped.
#include "documents/druck.h"

#include <algorithm>

#include "annexes/audit.h"
#include "annexes/avv.h"
#include "annexes/tom.h"
#include "common/datum.h"
#include "common/text.h"
#include "documents/eintraege.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "register/pruefung.h"
#include "server/gzip_teile.h"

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

// A block of the print view up to its heading cell. The columns are set
// here, not by the spanning heading row: printed, the block has a fixed
// layout (base.html), which takes its widths from the first row.
constexpr std::string_view PRINT_V_ANFANG =
    "<table class=\"print-v\"><colgroup><col style=\"width:30%\"><col></colgroup>\n"
    "<tr><th colspan=\"2\" style=\"width:auto\">";

// The annex tables are written like the activity blocks: a contract lists
// every activity it covers, so on a large register it is as long as them.
void text_anhaengen(std::string& out, std::string_view t) { out.append(t.data(), t.size()); }

void tabelle_anfang(std::string& out, std::string_view kopf_a, std::string_view kopf_b = {}) {
  text_anhaengen(out, PRINT_V_ANFANG);
  html_anhaengen(out, kopf_a);
  html_anhaengen(out, kopf_b);
  text_anhaengen(out, "</th></tr>\n");
}

void reihe_schreiben(std::string& out, std::string_view kopf, std::string_view wert) {
  text_anhaengen(out, "<tr><th>");
  html_anhaengen(out, kopf);
  text_anhaengen(out, "</th><td>");
  html_anhaengen(out, wert);
  text_anhaengen(out, "</td></tr>\n");
}

void vertrag_schreiben(std::string& out, const AvvUebersicht& v) {
  const Datensatz& a = v.vertrag;
  tabelle_anfang(out, wert(a, "dienstleister") + " – ", wert(a, "status"));
  auto wenn = [&](const char* kopf, const std::string& s) {
    if (!s.empty()) reihe_schreiben(out, kopf, s);
  };
  wenn("Leistung / Zweck", wert(a, "leistung"));
  reihe_schreiben(out, "Vertrag vom", oder_strich(deutsch(wert(a, "vertrag_vom"))));
  reihe_schreiben(out, "Ablageort des Vertrags", oder_strich(wert(a, "ablage")));
  wenn("Drittland / Garantien", wert(a, "drittland"));
  wenn("Nächste Prüfung", deutsch(wert(a, "naechste_pruefung")));
  text_anhaengen(out, "<tr><th>Verarbeitungstätigkeiten</th><td>");
  if (v.verarbeitungen.empty()) text_anhaengen(out, LEER);
  for (size_t i = 0; i < v.verarbeitungen.size(); ++i) {
    if (i > 0) text_anhaengen(out, "<br>");
    html_anhaengen(out, v.verarbeitungen[i].nr);
    text_anhaengen(out, " ");
    html_anhaengen(out, v.verarbeitungen[i].bezeichnung);
  }
  text_anhaengen(out, "</td></tr>\n");
  wenn("Notizen", wert(a, "notizen"));
  text_anhaengen(out, "</table>\n");
}

void audit_schreiben(std::string& out, const Datensatz& a) {
  tabelle_anfang(out, deutsch(wert(a, "datum")) + " – ", wert(a, "art"));
  auto wenn = [&](const char* kopf, const std::string& s) {
    if (!s.empty()) reihe_schreiben(out, kopf, s);
  };
  reihe_schreiben(out, "Durchgeführt von", wert(a, "pruefer"));
  wenn("Umfang", wert(a, "umfang"));
  reihe_schreiben(out, "Ergebnis", wert(a, "ergebnis"));
  wenn("Feststellungen", wert(a, "feststellungen"));
  const std::string& massnahmen = wert(a, "massnahmen");
  const std::string& erledigt = wert(a, "erledigt_bis");
  wenn("Maßnahmen", erledigt.empty() || massnahmen.empty()
                        ? massnahmen
                        : massnahmen + " (erledigt bis " + deutsch(erledigt) + ")");
  wenn("Nächstes Audit", deutsch(wert(a, "naechstes")));
  wenn("Bericht / Nachweise", wert(a, "bericht"));
  text_anhaengen(out, "</table>\n");
}

std::string vertraege_schreiben(const std::vector<AvvUebersicht>& vertraege) {
  std::string out;
  for (const auto& v : vertraege) vertrag_schreiben(out, v);
  // The blank line after the tables, or before the note, is part of the page.
  text_anhaengen(out, "\n");
  if (vertraege.empty()) text_anhaengen(out, "<p class=\"err\">Noch kein AV-Vertrag erfasst.</p>\n");
  return out;
}

std::string audits_schreiben(const std::vector<Datensatz>& audits) {
  std::string out;
  for (const auto& a : audits) audit_schreiben(out, a);
  text_anhaengen(out, "\n");
  if (audits.empty()) text_anhaengen(out, "<p class=\"err\">Noch kein Audit erfasst.</p>\n");
  return out;
}

}  // namespace

void druck_eintrag_schreiben(std::string& out, const Datensatz& e, bool auftragsverarbeiter) {
  static const size_t NR = feld_nr("nr"), BEZEICHNUNG = feld_nr("bezeichnung");
  auto text = [&out](std::string_view t) { out.append(t.data(), t.size()); };
  text(PRINT_V_ANFANG);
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

// A long part of druck.html: with teile, set in by the frame; without, in
// the data itself.
void teil_setzen(Daten& x, Seitenteile* teile, const char* name, std::string inhalt) {
  if (teile) {
    teile->emplace_back(name, std::move(inhalt));
    setzen(x, name, Daten(teil_marke(name)));
  } else {
    setzen(x, name, Daten(std::move(inhalt)));
  }
}

// Everything of druck.html but the activity blocks.
Daten druck_daten_ohne_eintraege(const RegisterDokument& d, const std::string& stand, size_t offen,
                                 Seitenteile* teile) {
  Daten x;
  setzen(x, "titel", Daten(druck_titel(wert(d.mandant, "rolle"))));
  setzen(x, "hat_luecken", Daten(offen > 0));
  setzen(x, "luecken", Daten(std::to_string(offen)));
  setzen(x, "stammdaten", stammdaten(d.mandant, stand));

  setzen(x, "hat_toms", Daten(!d.toms.empty()));
  setzen(x, "toms", tom_anhang(d.toms));

  teil_setzen(x, teile, "vertraege", vertraege_schreiben(d.vertraege));
  teil_setzen(x, teile, "audits", audits_schreiben(d.audits));
  return x;
}

}  // namespace

Daten druck_daten(const RegisterDokument& d, const std::string& stand, Seitenteile* teile) {
  const bool av = wert(d.mandant, "rolle") == "Auftragsverarbeiter";
  Daten x = druck_daten_ohne_eintraege(d, stand, offene_punkte(d), teile);
  // The activity blocks are written directly; for the browser they are a
  // part the frame sets in, never copied through the template engine.
  teil_setzen(x, teile, "eintraege", druck_eintraege(d.eintraege, av));
  return x;
}

Daten druck_seite(db::Verbindung& con, Datensatz m, const std::string& stand, Seitenteile& teile,
                  GzipTeil* gepackt) {
  RegisterDokument d;
  const std::int64_t mid = datensatz_id(m);
  d.mandant = std::move(m);
  d.aktive_avv = aktive_avv(con, mid);
  const bool av = wert(d.mandant, "rolle") == "Auftragsverarbeiter";
  std::string bloecke;
  size_t offen = luecken_mandant(d.mandant).size();
  bool verweis = false;
  alle_eintraege_je_zeile(
      con, mid,
      [&](const Datensatz& e) {
        offen += luecken_eintrag(d.mandant, e, &d.aktive_avv).size();
        verweis = verweis || verweist_auf_allgemeine_toms(e);
        if (!gepackt) return druck_eintrag_schreiben(bloecke, e, av);
        // Compressed block by block: each block begins and ends with
        // markup, so a byte that is not UTF-8 is repaired in its block
        // exactly as in the whole page.
        bloecke.clear();
        druck_eintrag_schreiben(bloecke, e, av);
        if (utf8_gueltig(bloecke))
          gepackt->anhaengen(bloecke);
        else
          gepackt->anhaengen(utf8_bereinigen(bloecke));
      },
      // The blocks' text is allocated once.
      [&](size_t anzahl) {
        if (!gepackt) bloecke.reserve(anzahl * 2600);
      });
  if (gepackt) {
    gepackt->abschliessen();
    std::string().swap(bloecke);
  }
  // The TOM record is read once for both the check and the annex.
  const TomDaten tom = tom_laden(con, mid);
  d.tom_erfasst = tom_erfasst(tom);
  d.toms = tom_uebersicht(tom);
  d.audits = audits(con, mid);
  d.vertraege = avv_uebersicht(con, mid);
  if (tom_verweis_warnung(verweis, d.tom_erfasst)) ++offen;
  Daten x = druck_daten_ohne_eintraege(d, stand, offen, &teile);
  if (gepackt)
    setzen(x, "eintraege", Daten(teil_marke("eintraege")));
  else
    teil_setzen(x, &teile, "eintraege", std::move(bloecke));
  return x;
}

}  // namespace taverdo
