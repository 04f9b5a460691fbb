// The import plan: row values through the column assignment, select values
// and dates made storable (what cannot be stored goes into "Notizen" with its
// label, so nothing is dropped), numbers kept or proposed, the update target
// by the same number, the editor's validation and the completeness checks.
#include "import/plan.h"

#include <algorithm>
#include <deque>
#include <map>

#include "common/datum.h"
#include "common/krypto.h"
#include "common/text.h"
#include "import/csv_lesen.h"
#include "import/grenzen.h"
#include "register/katalog.h"
#include "register/pruefung.h"
#include "register/verarbeitung.h"

namespace taverdo {

namespace {

// A new activity starts as the editor's new form does.
Datensatz neue_vorgaben() {
  Datensatz d;
  // Every key gets an entry first. The select defaults and the three fixed values below then
  // overwrite it, so these steps must keep their order.
  for (const auto& key : FIELD_KEYS) d[key] = "";
  for (const auto& f : FIELDS)
    if (f.kind == FeldArt::select && !f.options.empty()) d[f.key] = f.options.front();
  d["status"] = "Entwurf";
  d["besondere"] = "Nein";
  d["dsfa"] = "Prüfen";
  return d;
}

// The option a value stands for (letter case, blanks and punctuation
// ignored; a bare dash is the en dash of "nothing stated").
std::optional<std::string> option_fuer(const Feld& f, const std::string& wert) {
  // The exact comparison runs over all options first, so an option written as in the catalogue
  // wins over an earlier one that merely normalises alike.
  for (const auto& o : f.options)
    if (o == wert) return o;
  // "-" and "–" both normalise to an empty text and therefore compare equal.
  const std::string n = ueberschrift_normal(wert);
  for (const auto& o : f.options)
    if (ueberschrift_normal(o) == n) return o;
  return std::nullopt;
}

bool ziffern(std::string_view s) {
  // std::all_of is true for an empty range, hence the separate check for empty text.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void notiz_anhaengen(std::string& notizen, const std::string& zeile) {
  // A line already found in the notes is not added again, so repeating an import can leave an
  // activity unchanged.
  if (enthaelt(notizen, zeile)) return;
  if (!notizen.empty()) notizen += "\n";
  notizen += zeile;
}

std::string fingerabdruck(const std::vector<ImportZeile>& zeilen) {
  std::string s;
  for (const auto& z : zeilen) {
    // The control characters keep neighbouring values apart, so "ab" + "c" and "a" + "bc" give
    // different digests. A new row starts with "0" and three \x1e, as vid and stand are empty.
    s += std::to_string(static_cast<int>(z.art)) + '\x1e' + (z.vid ? std::to_string(*z.vid) : "") + '\x1e' +
         z.stand + '\x1e';
    for (const auto& key : FIELD_KEYS) s += wert(z.daten, key) + '\x1f';
    s += '\x1d';
  }
  return sha256_hex(s);
}

}  // namespace

std::optional<std::string> import_datum(const std::string& text) {
  if (ist_datum(text)) return text;
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T') && ist_datum(std::string_view(text).substr(0, 10)) &&
      text[4] == '-')
    return text.substr(0, 10);
  // "5.3.2024" becomes "2024-03-05". A two-digit year such as "5.3.24" gives nothing, and the
  // caller then puts the text into the notes.
  auto teile = teilen(text, '.');
  if (teile.size() == 3 && ziffern(teile[0]) && ziffern(teile[1]) && teile[2].size() == 4 && ziffern(teile[2]) &&
      teile[0].size() <= 2 && teile[1].size() <= 2) {
    std::string iso = teile[2] + "-" + (teile[1].size() == 1 ? "0" : "") + teile[1] + "-" +
                      (teile[0].size() == 1 ? "0" : "") + teile[0];
    if (ist_datum(iso)) return iso;
  }
  return std::nullopt;
}

// Works in two passes. The first turns the sheet rows into Roh entries and collects their numbers;
// the second finds each row's target and builds the record. They can't be merged, because the
// first proposed number depends on numbers that may stand further down in the sheet.
ImportPlan import_planen(const Tabelle& t, const Kopf& k, bool csv, const Datensatz& m,
                         const std::vector<Datensatz>& vorhandene, const std::set<std::int64_t>& aktive_avv) {
  ImportPlan plan;
  const std::string rolle = wert(m, "rolle");

  // The activities by number: the k-th row with a number updates the k-th
  // activity with it, so registers with repeated numbers come back whole.
  std::map<std::string, std::deque<const Datensatz*>> nach_nr;
  std::vector<std::string> nummern;
  for (const auto& v : vorhandene) {
    nummern.push_back(wert(v, "nr"));
    // The queue keeps the order of vorhandene and points into that vector, which must outlive the
    // planning.
    if (!trim(wert(v, "nr")).empty()) nach_nr[trim(wert(v, "nr"))].push_back(&v);
  }

  // A key missing from werte leaves the stored or default value alone, while a key with an empty
  // text clears it.
  struct Roh {
    size_t zeile;
    Datensatz werte;                 // supplied keys only
    std::vector<std::string> notizen;  // "heading: value" lines
  };
  std::vector<Roh> rohe;
  for (size_t i = k.zeile + 1; i < t.zeilen.size(); ++i) {
    const auto& tz = t.zeilen[i];
    Roh r{tz.nummer, {}, {}};
    bool inhalt = false;
    for (const auto& sp : k.spalten) {
      // Skipped before inhalt is set, so a row with text only in columns not taken over counts as
      // empty.
      if (sp.ziel == NICHT_UEBERNEHMEN) continue;
      std::string w = sp.index < tz.zellen.size() ? trim(tz.zellen[sp.index]) : std::string();
      if (csv) w = csv_entschaerfung_entfernen(w);
      if (!w.empty()) inhalt = true;
      if (sp.ziel == NOTIZEN_MIT_UEBERSCHRIFT) {
        if (!w.empty()) r.notizen.push_back(sp.ueberschrift + ": " + w);
        continue;
      }
      const Feld* f = feld(sp.ziel);
      if (!f) continue;
      if (f->kind == FeldArt::select) {
        // An empty select cell keeps the stored option or the default.
        if (w.empty()) continue;
        if (auto o = option_fuer(*f, w)) r.werte[f->key] = *o;
        else r.notizen.push_back(f->label + ": " + w);
        continue;
      }
      // An empty date cell goes on to the general case below and clears the date, unless another
      // column has already supplied one.
      if (f->kind == FeldArt::date && !w.empty()) {
        if (auto d = import_datum(w)) r.werte[f->key] = *d;
        else r.notizen.push_back(f->label + ": " + w);
        continue;
      }
      auto [it, neu] = r.werte.emplace(f->key, w);
      // Several columns may be assigned to one field. Their filled cells are joined in column
      // order, so "A" and "B" become "A", a line break and "B".
      if (!neu && !w.empty()) it->second = it->second.empty() ? w : it->second + "\n" + w;
    }
    if (!inhalt) continue;
    // Checked after the empty rows are dropped, so 5000 rows with content pass and the next one
    // throws.
    if (rohe.size() >= IMPORT_ZEILEN_MAX)
      throw ImportFehler{"Die Tabelle hat mehr als " + std::to_string(IMPORT_ZEILEN_MAX) +
                         " Zeilen. Bitte die Datei in kleinere Teile aufteilen."};
    if (auto it = r.werte.find("nr"); it != r.werte.end()) nummern.push_back(it->second);
    rohe.push_back(std::move(r));
  }

  std::string vorschlag = naechste_nummer(nummern);
  for (auto& r : rohe) {
    ImportZeile z;
    z.zeile = r.zeile;
    std::string nr = trim(wert(r.werte, "nr"));
    const Datensatz* alt = nullptr;
    if (!nr.empty()) {
      if (auto it = nach_nr.find(nr); it != nach_nr.end() && !it->second.empty()) {
        alt = it->second.front();
        // Each activity is used up by one row. With two activities numbered 7 and three such rows,
        // the first two update and the third becomes a new entry, also numbered 7.
        it->second.pop_front();
      }
    } else {
      nr = vorschlag;
      // The next proposal follows from the one just used, so rows without a number get consecutive
      // proposals.
      vorschlag = naechste_nummer({vorschlag});
    }
    Datensatz d = alt ? *alt : neue_vorgaben();
    // Supplied values go over the base record first. The notes are appended afterwards, as a
    // "notizen" column would otherwise overwrite them.
    for (auto& [key, w] : r.werte) d[key] = w;
    d["nr"] = nr;
    for (const auto& n : r.notizen) notiz_anhaengen(d["notizen"], n);
    z.meldungen = validate(d, rolle);
    if (alt) {
      z.vid = std::stoll(wert(*alt, "id"));
      z.stand = wert(*alt, "updated");
      d["id"] = wert(*alt, "id");
    }
    z.luecken = luecken_eintrag(m, d, &aktive_avv);
    // Validation comes before the other cases. A skipped row with a target keeps its vid and
    // stand, so that activity's state still enters the digest.
    if (!z.meldungen.empty()) {
      z.art = ImportArt::uebersprungen;
      ++plan.uebersprungen;
    } else if (alt) {
      bool gleich = std::all_of(FIELD_KEYS.begin(), FIELD_KEYS.end(),
                                [&](const std::string& key) { return wert(d, key) == wert(*alt, key); });
      z.art = gleich ? ImportArt::unveraendert : ImportArt::aktualisiert;
      ++(gleich ? plan.unveraendert : plan.aktualisiert);
    } else {
      z.art = ImportArt::neu;
      ++plan.neu;
    }
    // d is moved away here, so the comparison with *alt has to come before.
    z.daten = std::move(d);
    plan.zeilen.push_back(std::move(z));
  }
  plan.fingerabdruck = fingerabdruck(plan.zeilen);
  return plan;
}

void import_schreiben(db::Verbindung& db, std::int64_t mid, const ImportPlan& p) {
  // Unchanged and skipped rows match neither branch and cause no write.
  for (const auto& z : p.zeilen) {
    if (z.art == ImportArt::neu) verarbeitung_schreiben(db, mid, z.daten);
    else if (z.art == ImportArt::aktualisiert) verarbeitung_schreiben(db, mid, z.daten, z.vid);
  }
}

}  // namespace taverdo
