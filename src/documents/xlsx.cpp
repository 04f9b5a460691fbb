// The XLSX export's sheets. Every data cell is a string cell, so a stored
// "=1+1" or "#NV" stays literal text; unlike the CSV nothing is put in front.
#include "documents/xlsx.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "annexes/audit.h"
#include "annexes/avv.h"
#include "common/datum.h"
#include "common/text.h"
#include "documents/mappe.h"
#include "register/katalog.h"

namespace taverdo {

namespace {

// The five looks of the export.
struct Stile {
  // These are references to styles owned by the Mappe, so a Stile must not be used after its
  // workbook is gone.
  const Mappe::Stil& titel;
  const Mappe::Stil& normal;
  const Mappe::Stil& kopf;
  const Mappe::Stil& daten;
  const Mappe::Stil& kategorie;
};

// Registers each look once per workbook; the sheet functions share the result instead of creating
// formats per cell.
Stile stile_anlegen(Mappe& m) {
  ZellStil titel;
  titel.groesse = 13;
  titel.fett = true;
  ZellStil kopf;
  kopf.fett = true;
  kopf.farbe = 0xFFFFFF;
  kopf.fuellung = 0x1F4E79;
  kopf.umbruch = true;
  kopf.vertikal = ZellStil::Vertikal::mitte;
  ZellStil daten;
  daten.umbruch = true;
  daten.vertikal = ZellStil::Vertikal::oben;
  ZellStil kategorie;
  kategorie.fett = true;
  // The order follows the members of Stile: titel, normal, kopf, daten, kategorie. A default
  // ZellStil serves as the normal look.
  return Stile{m.stil(titel), m.stil(ZellStil{}), m.stil(kopf), m.stil(daten), m.stil(kategorie)};
}

const char* const GEDANKENSTRICH = "—";  // em dash of the company line

// Makes a missing value visible: an empty "dsb" gives "Datenschutzbeauftragter: —" rather than a
// label with nothing after it.
std::string oder_strich(const std::string& s) { return s.empty() ? std::string(GEDANKENSTRICH) : s; }

double breite_nach_art(const Feld& f) {
  // The number column is decided by its key, before the kind is looked at, because its content is
  // short whatever its kind.
  if (f.key == "nr") return 8;
  switch (f.kind) {
    case FeldArt::area:
      return 40;
    case FeldArt::text:
      return 26;
    case FeldArt::select:
      return 16;
    case FeldArt::date:
      return 14;
  }
  // Reached only for a kind the switch does not name; it then gets the width of a text field.
  return 26;
}

std::string firmenzeile(const Datensatz& m, const std::string& stand) {
  return verbinden_text(
      {"Rolle: " + wert(m, "rolle"), "Anschrift: " + wert(m, "anschrift"), "Kontakt: " + wert(m, "kontakt"),
       "Datenschutzbeauftragter: " + oder_strich(wert(m, "dsb")),
       "Gemeinsam Verantwortliche/Vertreter: " + oder_strich(wert(m, "vertreter")), "Stand: " + stand},
      " | ");
}

void blatt_verzeichnis(Mappe::Blatt& b, const Stile& s, const RegisterDokument& d, const std::string& stand,
                       const Zeilenquelle& zeilen, const std::string* hinweis) {
  b.text(1, 1, "Verzeichnis von Verarbeitungstätigkeiten (Art. 30 DSGVO) – " + wert(d.mandant, "name"),
         s.titel);
  b.text(2, 1, firmenzeile(d.mandant, stand), s.normal);
  if (hinweis) b.text(3, 1, *hinweis, s.normal);
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    const int spalte = static_cast<int>(i) + 1;
    b.text(4, spalte, FIELDS[i].label, s.kopf);
    b.breite(spalten_buchstaben(static_cast<int>(i)), breite_nach_art(FIELDS[i]));
  }
  int zeile = 5;
  zeilen([&](const Datensatz& e) {
    for (size_t i = 0; i < FIELDS.size(); ++i) b.text(zeile, static_cast<int>(i) + 1, wert(e, i), s.daten);
    ++zeile;
  });
  b.fixieren("C5");
}

// Puts the category in column A and its measures below one another in column B. With two measures
// from row 3, the title is in A3, the measures in B3 and B4, zeile is then 5, and the next
// category starts at row 6.
void blatt_toms(Mappe::Blatt& b, const Stile& s, const std::vector<TomAbschnitt>& toms) {
  b.text(1, 1, "Technische und organisatorische Maßnahmen (Art. 32 DSGVO) – gelten für alle Verarbeitungen",
         s.titel);
  b.breite("A", 38);
  b.breite("B", 90);
  // Works on a copy, so the placeholder for an empty list does not touch the caller's data.
  std::vector<TomAbschnitt> eintraege = toms;
  if (eintraege.empty()) eintraege.push_back(TomAbschnitt{"Noch nicht erfasst", {}, ""});
  int zeile = 3;
  for (const auto& t : eintraege) {
    // The row is not advanced here, so the first measure stands beside its category.
    b.text(zeile, 1, t.titel, s.kategorie);
    std::vector<std::string> punkte = t.massnahmen;
    // The free addition is listed as the last measure, and only when it has text.
    if (!t.ergaenzung.empty()) punkte.push_back(t.ergaenzung);
    for (const auto& p : punkte) b.text(zeile++, 2, p, s.daten);
    // One empty row between categories; the placeholder alone takes two.
    zeile += punkte.empty() ? 2 : 1;
  }
}

// The header row of a catalogue sheet: the catalogue's labels, then the
// extra columns; width 36 for area fields and the given wide extras, else 18.
void katalog_kopf(Mappe::Blatt& b, const Stile& s, const std::vector<Feld>& felder,
                  const std::vector<std::pair<std::string, bool>>& extra) {
  int spalte = 1;
  // Writes one header cell, sets the width of its column and moves right; spalte is shared by both
  // loops, so the extra columns follow the catalogue without a gap.
  auto kopf = [&](const std::string& text, bool breit) {
    b.text(1, spalte, text, s.kopf);
    b.breite(spalten_buchstaben(spalte - 1), breit ? 36 : 18);
    ++spalte;
  };
  for (const auto& f : felder) kopf(f.label, f.kind == FeldArt::area);
  for (const auto& [text, breit] : extra) kopf(text, breit);
}

// The catalogue values of a record: dates through deutsch, the rest as stored.
std::vector<std::string> katalog_werte(const std::vector<Feld>& felder, const Datensatz& r) {
  std::vector<std::string> w;
  // Leaves room for the five extra values of the contracts sheet, the larger of the two sets
  // callers append.
  w.reserve(felder.size() + 5);
  for (const auto& f : felder)
    w.push_back(f.kind == FeldArt::date ? deutsch(wert(r, f.key)) : wert(r, f.key));
  return w;
}

void datenzeile(Mappe::Blatt& b, const Stile& s, int zeile, const std::vector<std::string>& werte) {
  for (size_t i = 0; i < werte.size(); ++i) b.text(zeile, static_cast<int>(i) + 1, werte[i], s.daten);
}

// The two values appended per row must keep the order of the extra headers passed here, since
// datenzeile places values by position alone.
void blatt_audits(Mappe::Blatt& b, const Stile& s, const std::vector<Datensatz>& audits) {
  katalog_kopf(b, s, AUDIT_FELDER, {{"Erfasst von", false}, {"Erfasst am", false}});
  int zeile = 2;
  for (const auto& a : audits) {
    auto w = katalog_werte(AUDIT_FELDER, a);
    w.push_back(wert(a, "benutzer"));
    w.push_back(zeit_anzeige(wert(a, "created")));
    datenzeile(b, s, zeile++, w);
  }
}

// Same scheme as the audits sheet, with five extras. The linked activities share one cell, joined
// with "; ".
void blatt_vertraege(Mappe::Blatt& b, const Stile& s, const std::vector<AvvUebersicht>& vertraege) {
  katalog_kopf(b, s, AVV_FELDER,
               {{"Verknüpfte Verarbeitungstätigkeiten", true},
                {"Erfasst von", false},
                {"Erfasst am", false},
                {"Geändert von", false},
                {"Geändert am", false}});
  int zeile = 2;
  for (const auto& v : vertraege) {
    auto w = katalog_werte(AVV_FELDER, v.vertrag);
    std::vector<std::string> verknuepft;
    // trim removes the blank left over when the number or the name is empty: "3" and "Lohn" give
    // "3 Lohn", no number gives "Lohn".
    for (const auto& e : v.verarbeitungen) verknuepft.push_back(trim(e.nr + " " + e.bezeichnung));
    w.push_back(verbinden_text(verknuepft, "; "));
    w.push_back(wert(v.vertrag, "benutzer"));
    w.push_back(zeit_anzeige(wert(v.vertrag, "created")));
    w.push_back(wert(v.vertrag, "updated_von"));
    w.push_back(zeit_anzeige(wert(v.vertrag, "updated")));
    datenzeile(b, s, zeile++, w);
  }
}

}  // namespace

std::string gekuerzt_hinweis(size_t n) {
  return "Hinweis: " + (n == 1 ? std::string("1 Zelle hält") : std::to_string(n) + " Zellen halten") +
         " mehr Text, als eine Excel-Zelle fasst (32.767 Zeichen), und " + (n == 1 ? "ist" : "sind") +
         " hier gekürzt (mit Kommentar markiert). Vollständig steht der Text in Taverdo.";
}

std::filesystem::path xlsx_schreiben(const RegisterDokument& d, const std::string& stand,
                                     const Zeilenquelle& zeilen) {
  const auto schreiben = [&](Mappe& m, const std::string* hinweis) {
    const Stile s = stile_anlegen(m);
    Mappe::Blatt& verzeichnis = m.blatt("Verzeichnis");
    blatt_verzeichnis(verzeichnis, s, d, stand, zeilen, hinweis);
    blatt_toms(m.blatt("TOMs"), s, d.toms);
    blatt_audits(m.blatt("Audits"), s, d.audits);
    blatt_vertraege(m.blatt("AV-Verträge"), s, d.vertraege);
    return std::pair<Mappe::Blatt*, const Mappe::Stil*>(&verzeichnis, &s.normal);
  };
  // Row by row, so the workbook does not sit in memory. Texts longer than
  // a cell holds are cut, and each such cell carries a comment; the
  // otherwise empty row 3 says how many, so nobody takes the workbook for
  // the whole register unawares. Their number is known only at the end,
  // after row 3 has left: a workbook with shortened cells is written once
  // more with the number of the pass before, and kept when that pass cut
  // as many (the rows are read again, and a save in between may have
  // changed them).
  size_t gekuerzt = 0;
  for (int versuch = 0; versuch < 3; ++versuch) {
    Mappe m(true);
    const std::string hinweis = gekuerzt_hinweis(gekuerzt);
    schreiben(m, gekuerzt ? &hinweis : nullptr);
    if (m.gekuerzte_zellen() == gekuerzt) return m.abgeben();
    gekuerzt = m.gekuerzte_zellen();
  }
  // The register kept changing under the export: every cell in memory,
  // the number written at the end.
  Mappe m;
  const auto [verzeichnis, normal] = schreiben(m, nullptr);
  verzeichnis->text(3, 1, gekuerzt_hinweis(m.gekuerzte_zellen()), *normal);
  return m.abgeben();
}

std::string xlsx_datei(const RegisterDokument& d, const std::string& stand) {
  const std::filesystem::path datei =
      xlsx_schreiben(d, stand, [&](const std::function<void(const Datensatz&)>& f) {
        for (const auto& e : d.eintraege) f(e);
      });
  std::string bytes;
  {
    std::ifstream in(datei, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
  }
  std::error_code ec;
  std::filesystem::remove(datei, ec);
  if (bytes.empty()) throw std::runtime_error("Arbeitsmappe konnte nicht gelesen werden");
  return bytes;
}

}  // namespace taverdo
