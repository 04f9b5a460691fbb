// The import plan: row values through the column assignment, select values
// and dates made storable (what cannot be stored goes into "Notizen" with its
// label, so nothing is dropped), numbers kept or proposed, the update target
// by the same number, the editor's validation and the completeness checks.
#include "import/plan.h"

#include <algorithm>
#include <deque>
#include <map>
#include <type_traits>

#include "common/datum.h"
#include "common/krypto.h"
#include "common/text.h"
#include "documents/mappe.h"
#include "import/csv_lesen.h"
#include "import/grenzen.h"
#include "register/katalog.h"
#include "register/pruefung.h"
#include "register/verarbeitung.h"

namespace taverdo {

namespace {

// A new activity starts as the editor's new form does. Built once: the
// copies share its column layout instead of each building its own.
const Datensatz& neue_vorgaben() {
  static const Datensatz vorgaben = [] {
    Datensatz d;
    for (const auto& key : FIELD_KEYS) d[key] = "";
    for (const auto& f : FIELDS)
      if (f.kind == FeldArt::select && !f.options.empty()) d[f.key] = f.options.front();
    d["status"] = "Entwurf";
    d["besondere"] = "Nein";
    d["dsfa"] = "Prüfen";
    return d;
  }();
  return vorgaben;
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

// A digest per row, and the digest of those: the plan's text is never
// written out whole a second time.
std::string fingerabdruck(const std::vector<ImportZeile>& zeilen) {
  std::string s, zeile;
  s.reserve(zeilen.size() * 64);
  for (const auto& z : zeilen) {
    zeile = std::to_string(static_cast<int>(z.art)) + '\x1e' + (z.vid ? std::to_string(*z.vid) : "") +
            '\x1e' + z.stand + '\x1e';
    for (const auto& key : FIELD_KEYS) {
      zeile += wert(z.daten, key);
      zeile += '\x1f';
    }
    zeile += '\x1d';
    s += sha256_hex(zeile);
  }
  return sha256_hex(s);
}

}  // namespace

std::optional<std::string> import_datum(const std::string& text) {
  if (ist_datum(text)) return text;
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T') &&
      ist_datum(std::string_view(text).substr(0, 10)) && text[4] == '-')
    return text.substr(0, 10);
  auto teile = teilen(text, '.');
  if (teile.size() == 3 && ziffern(teile[0]) && ziffern(teile[1]) && teile[2].size() == 4 &&
      ziffern(teile[2]) && teile[0].size() <= 2 && teile[1].size() <= 2) {
    std::string iso = teile[2] + "-" + (teile[1].size() == 1 ? "0" : "") + teile[1] + "-" +
                      (teile[0].size() == 1 ? "0" : "") + teile[0];
    if (ist_datum(iso)) return iso;
  }
  return std::nullopt;
}

namespace {

// A cell at the most a spreadsheet cell holds (a character beyond U+FFFF
// may leave one unit free).
bool an_zellgrenze(std::string_view roh) {
  const size_t n = utf16_laenge(roh);
  return n <= XLSX_ZELLE_MAX && n + 1 >= XLSX_ZELLE_MAX;
}

// True when the file value (trimmed, line ends as LF) is a copy of the
// stored text cut at the cell limit: what the workbook export writes of it
// (which cuts also where escapes of control characters fill the cell), or,
// from a full cell, any beginning of a text longer than a cell holds (as a
// spreadsheet program cuts a CSV).
bool gekuerzte_kopie(const std::string& datei, bool voll, const std::string& gespeichert_lf) {
  if (datei.size() >= gespeichert_lf.size() || !gespeichert_lf.starts_with(datei)) return false;
  const std::string kopie = zellen_inhalt(gespeichert_lf);
  if (kopie.size() < gespeichert_lf.size() && datei == trim(kopie)) return true;
  return voll && utf16_laenge(gespeichert_lf) > XLSX_ZELLE_MAX;
}

// The values a row supplies, by catalogue key, in the order of the
// columns: a few per row, so a list, without a column layout of its own.
struct Werte {
  std::vector<std::pair<std::string_view, std::string>> felder;
  const std::string* finden(std::string_view key) const {
    for (const auto& [k, w] : felder)
      if (k == key) return &w;
    return nullptr;
  }
  bool count(std::string_view key) const { return finden(key) != nullptr; }
  std::string& operator[](std::string_view key) {
    for (auto& [k, w] : felder)
      if (k == key) return w;
    return felder.emplace_back(key, std::string()).second;
  }
};

const std::string& wert(const Werte& w, std::string_view key) {
  static const std::string leer;
  const std::string* t = w.finden(key);
  return t ? *t : leer;
}

// The plan from t; a Tabelle that is not const has the cells of each data
// row freed once its values are taken, so the sheet and the plan are not
// both held whole.
template <class T>
ImportPlan planen_aus(T& t, const Kopf& k, bool csv, const Datensatz& m, const std::vector<Datensatz>& vorhandene,
                      const std::set<std::int64_t>& aktive_avv) {
  ImportPlan plan;
  const std::string rolle = wert(m, "rolle");

  // The activities by number: the k-th row with a number updates the k-th
  // activity with it, so registers with repeated numbers come back whole.
  // And by designation, for rows without a number.
  std::map<std::string, std::deque<const Datensatz*>> nach_nr;
  std::map<std::string, std::vector<const Datensatz*>> nach_bezeichnung;
  std::vector<std::string> nummern;
  for (const auto& v : vorhandene) {
    nummern.push_back(wert(v, "nr"));
    if (!trim(wert(v, "nr")).empty()) nach_nr[trim(wert(v, "nr"))].push_back(&v);
    const std::string bez = trim(zeilenenden_lf(wert(v, "bezeichnung")));
    if (!bez.empty()) nach_bezeichnung[bez].push_back(&v);
  }

  // Which catalogue fields some column fills.
  std::set<std::string> geliefert;
  for (const auto& sp : k.spalten)
    if (feld(sp.ziel)) geliefert.insert(sp.ziel);
  for (const auto& f : FIELDS)
    if (!geliefert.count(f.key)) plan.fehlende_felder.push_back(f.label);

  struct Roh {
    size_t zeile;
    Werte werte;                              // supplied keys only
    std::set<std::string, std::less<>> voll;  // keys whose cell is at the cell limit
    std::vector<std::string> notizen;         // "heading: value" lines
  };
  std::vector<Roh> rohe;
  for (size_t i = k.zeile + 1; i < t.zeilen.size(); ++i) {
    const auto& tz = t.zeilen[i];
    Roh r{tz.nummer, {}, {}, {}};
    bool inhalt = false;
    for (const auto& sp : k.spalten) {
      if (sp.ziel == NICHT_UEBERNEHMEN) continue;
      const std::string roh =
          sp.index < tz.zellen.size() ? zeilenenden_lf(tz.zellen[sp.index]) : std::string();
      std::string w = trim(roh);
      if (csv) w = csv_entschaerfung_entfernen(w);
      if (!w.empty()) inhalt = true;
      if (sp.ziel == NOTIZEN_MIT_UEBERSCHRIFT) {
        if (!w.empty()) r.notizen.push_back(sp.ueberschrift + ": " + w);
        continue;
      }
      const Feld* f = feld(sp.ziel);
      if (!f) continue;
      if (f->kind == FeldArt::select) {
        if (w.empty()) continue;
        if (auto o = option_fuer(*f, w))
          r.werte[f->key] = *o;
        else
          r.notizen.push_back(f->label + ": " + w);
        continue;
      }
      if (f->kind == FeldArt::date && !w.empty()) {
        if (auto d = import_datum(w))
          r.werte[f->key] = *d;
        else
          r.notizen.push_back(f->label + ": " + w);
        continue;
      }
      if (!r.werte.count(f->key)) {
        r.werte[f->key] = std::move(w);
        if (an_zellgrenze(roh)) r.voll.insert(f->key);
      } else if (!w.empty()) {
        std::string& bisher = r.werte[f->key];
        bisher = bisher.empty() ? w : bisher + "\n" + w;
      }
    }
    if constexpr (!std::is_const_v<T>) std::vector<std::string>().swap(t.zeilen[i].zellen);
    if (!inhalt) continue;
    if (rohe.size() >= IMPORT_ZEILEN_MAX)
      throw ImportFehler{"Die Tabelle hat mehr als " + std::to_string(IMPORT_ZEILEN_MAX) +
                         " Zeilen. Bitte die Datei in kleinere Teile aufteilen."};
    if (const std::string* n = r.werte.finden("nr")) nummern.push_back(*n);
    rohe.push_back(std::move(r));
  }

  // The existing activity of each row: first by number, then, for rows
  // without one, by a designation that is unique in the file and among the
  // activities not yet taken.
  std::vector<const Datensatz*> ziel(rohe.size(), nullptr);
  std::vector<Erkannt> erkannt(rohe.size(), Erkannt::nicht);
  std::set<const Datensatz*> vergeben;
  std::map<std::string, size_t> in_datei;
  for (const auto& r : rohe) ++in_datei[wert(r.werte, "bezeichnung")];
  for (size_t i = 0; i < rohe.size(); ++i) {
    const std::string nr = trim(wert(rohe[i].werte, "nr"));
    if (nr.empty()) continue;
    if (auto it = nach_nr.find(nr); it != nach_nr.end() && !it->second.empty()) {
      ziel[i] = it->second.front();
      it->second.pop_front();
      erkannt[i] = Erkannt::nr;
      vergeben.insert(ziel[i]);
    }
  }
  for (size_t i = 0; i < rohe.size(); ++i) {
    if (!trim(wert(rohe[i].werte, "nr")).empty()) continue;
    const std::string& bez = wert(rohe[i].werte, "bezeichnung");
    if (bez.empty() || in_datei[bez] != 1) continue;
    auto it = nach_bezeichnung.find(bez);
    if (it == nach_bezeichnung.end() || it->second.size() != 1 || vergeben.count(it->second.front()))
      continue;
    ziel[i] = it->second.front();
    erkannt[i] = Erkannt::bezeichnung;
    vergeben.insert(ziel[i]);
  }

  std::string vorschlag = naechste_nummer(nummern);
  plan.zeilen.reserve(rohe.size());
  for (size_t i = 0; i < rohe.size(); ++i) {
    auto& r = rohe[i];
    const Datensatz* alt = ziel[i];
    ImportZeile z;
    z.zeile = r.zeile;
    z.erkannt = erkannt[i];
    std::string nr = trim(wert(r.werte, "nr"));
    if (alt && nr.empty()) {
      nr = wert(*alt, "nr");  // recognised by its designation: the number stays
    } else if (!alt && nr.empty()) {
      nr = vorschlag;
      vorschlag = naechste_nummer({vorschlag});
    }
    Datensatz d = alt ? *alt : neue_vorgaben();
    for (auto& [key, neu] : r.werte.felder) {
      if (key == "nr") continue;  // below
      if (alt) {
        const std::string gespeichert = zeilenenden_lf(wert(*alt, key));
        // Equal as the editor stores it: the stored text stays byte for byte.
        if (gespeichert == neu) continue;
        if (gekuerzte_kopie(neu, r.voll.count(key) > 0, gespeichert)) {
          z.gekuerzt.emplace_back(key);
          continue;
        }
      }
      d[key] = std::move(neu);  // only the key's presence is asked for below
    }
    d["nr"] = alt && nr == trim(wert(*alt, "nr")) ? wert(*alt, "nr") : nr;
    if (!r.notizen.empty()) {
      std::string notizen = zeilenenden_lf(wert(d, "notizen"));
      const std::string vorher = notizen;
      for (const auto& n : r.notizen) notiz_anhaengen(notizen, n);
      if (notizen != vorher) d["notizen"] = notizen;
    }
    z.meldungen = validate(d, rolle);
    // A field the row does not supply keeps its stored value, also a select
    // value that the editor would correct (an older register's).
    if (alt)
      for (const auto& f : FIELDS)
        if (f.kind == FeldArt::select && !r.werte.finden(f.key)) d[f.key] = wert(*alt, f.key);
    if (alt) {
      z.vid = std::stoll(wert(*alt, "id"));
      z.stand = wert(*alt, "updated");
      z.alt_nr = wert(*alt, "nr");
      z.alt_bezeichnung = wert(*alt, "bezeichnung");
      d["id"] = wert(*alt, "id");
    }
    z.luecken = luecken_eintrag(m, d, &aktive_avv);
    if (!z.meldungen.empty()) {
      z.art = ImportArt::uebersprungen;
      ++plan.uebersprungen;
    } else if (alt) {
      for (const auto& f : FIELDS)
        if (wert(d, f.key) != wert(*alt, f.key))
          z.aenderungen.push_back({f.key, wert(*alt, f.key), wert(d, f.key)});
      z.art = z.aenderungen.empty() ? ImportArt::unveraendert : ImportArt::aktualisiert;
      ++(z.aenderungen.empty() ? plan.unveraendert : plan.aktualisiert);
    } else {
      z.art = ImportArt::neu;
      ++plan.neu;
    }
    z.daten = std::move(d);
    plan.zeilen.push_back(std::move(z));
    r = Roh{};  // what the row became is in the plan now
  }
  plan.fingerabdruck = fingerabdruck(plan.zeilen);
  return plan;
}

}  // namespace

ImportPlan import_planen(const Tabelle& t, const Kopf& k, bool csv, const Datensatz& m,
                         const std::vector<Datensatz>& vorhandene, const std::set<std::int64_t>& aktive_avv) {
  return planen_aus(t, k, csv, m, vorhandene, aktive_avv);
}

ImportPlan import_planen_leerend(Tabelle& t, const Kopf& k, bool csv, const Datensatz& m,
                                 const std::vector<Datensatz>& vorhandene,
                                 const std::set<std::int64_t>& aktive_avv) {
  return planen_aus(t, k, csv, m, vorhandene, aktive_avv);
}

void import_schreiben(db::Verbindung& db, std::int64_t mid, const ImportPlan& p) {
  for (const auto& z : p.zeilen) {
    if (z.art == ImportArt::neu)
      verarbeitung_schreiben(db, mid, z.daten);
    else if (z.art == ImportArt::aktualisiert)
      verarbeitung_schreiben(db, mid, z.daten, z.vid);
  }
}

}  // namespace taverdo
