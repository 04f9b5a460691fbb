// TOM annex: the stored document (writing and reading), the loaded record,
// whether the TOMs count as recorded, the overview for the documents, and
// the warning for activities that refer to measures nobody has recorded.
#include "annexes/tom.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "common/text.h"
#include "register/katalog.h"
#include "server/anfrage.h"

namespace taverdo {

namespace {

// One JSON string as nlohmann escapes it: quotes, backslashes and control
// characters escaped, everything else (umlauts, dashes) as UTF-8.
std::string json_text(const std::string& s) {
  // dump() throws on invalid UTF-8 by default; the replace handler writes U+FFFD for the bad bytes
  // instead, so a damaged text cannot make a save fail. The -1 keeps the output on one line, and
  // false leaves non-ASCII unescaped.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::set<std::string>& alle_massnahmen() {
  // Built on the first call and then kept. TOM_KATALOG must already be constructed by then: a call
  // from another global's initialiser could freeze an empty set for the whole run.
  static const std::set<std::string> alle = [] {
    std::set<std::string> s;
    for (const auto& k : TOM_KATALOG) s.insert(k.massnahmen.begin(), k.massnahmen.end());
    return s;
  }();
  return alle;
}

}  // namespace

bool ist_tom_massnahme(const std::string& text) { return alle_massnahmen().count(text) > 0; }

std::string tom_dokument(const std::vector<std::string>& auswahl,
                         const std::map<std::string, std::string>& ergaenzung) {
  // nlohmann's objects sort their keys, so the fixed order is written by hand.
  std::string r = "{\"auswahl\": [";
  for (size_t i = 0; i < auswahl.size(); ++i) {
    if (i) r += ", ";
    r += json_text(auswahl[i]);
  }
  r += "], \"ergaenzung\": {";
  // The loop runs over the catalogue, not over the map, so every key is written even without a
  // text, and an entry of ergaenzung whose key is not in the catalogue is dropped.
  for (size_t i = 0; i < TOM_KATALOG.size(); ++i) {
    const auto& key = TOM_KATALOG[i].key;
    if (i) r += ", ";
    auto it = ergaenzung.find(key);
    r += json_text(key) + ": " + json_text(it == ergaenzung.end() ? std::string() : it->second);
  }
  r += "}}";
  return r;
}

TomDaten tom_lesen(const std::string& daten) {
  // With false as third argument a syntax error yields a discarded value instead of an exception.
  // That value is not an object, so broken text, an empty string and valid JSON such as [1] all
  // take the unlesbar path below.
  auto doc = nlohmann::json::parse(daten, nullptr, false);
  TomDaten t;
  if (!doc.is_object()) {
    t.unlesbar = true;
    return t;
  }
  // A member of the wrong type is treated like a missing one and does not set unlesbar.
  if (auto it = doc.find("auswahl"); it != doc.end() && it->is_array()) {
    for (const auto& el : *it)
      if (el.is_string()) t.auswahl.push_back(el.get<std::string>());
  }
  if (auto it = doc.find("ergaenzung"); it != doc.end() && it->is_object()) {
    for (const auto& el : it->items())
      if (el.value().is_string()) t.ergaenzung[el.key()] = el.value().get<std::string>();
  }
  return t;
}

TomDaten tom_laden(db::Verbindung& con, std::int64_t mid) {
  auto z = con.eine("SELECT daten, updated, benutzer FROM tom WHERE mandant_id = ?", {mid});
  // Without a row unlesbar stays false, which keeps "never saved" apart from "saved but damaged".
  if (!z) return {};
  TomDaten t = tom_lesen(z->text("daten"));
  t.updated = z->text("updated");
  t.benutzer = z->text("benutzer");
  return t;
}

TomDaten tom_laden(std::int64_t mid) { return tom_laden(get_db(), mid); }

bool tom_erfasst(const TomDaten& t) {
  // Texts that have left the catalogue still count: the user did tick them.
  if (!t.auswahl.empty()) return true;
  // The map being non-empty proves nothing, because tom_dokument writes every catalogue key, with
  // "" where no text was given. Only a text with something left after trimming counts.
  for (const auto& [key, text] : t.ergaenzung)
    if (!trim(text).empty()) return true;
  return false;
}

bool tom_erfasst(db::Verbindung& con, std::int64_t mid) { return tom_erfasst(tom_laden(con, mid)); }

std::vector<TomAbschnitt> tom_uebersicht(const TomDaten& t) {
  // The set serves only for lookup; order comes from the catalogue loops. A measure stored twice
  // therefore appears once, and one that has left the catalogue does not appear. A record holding
  // only such old texts gives an empty overview although tom_erfasst is true.
  std::set<std::string> gewaehlt(t.auswahl.begin(), t.auswahl.end());
  std::vector<TomAbschnitt> r;
  for (const auto& k : TOM_KATALOG) {
    TomAbschnitt a{k.titel, {}, {}};
    for (const auto& m : k.massnahmen)
      if (gewaehlt.count(m)) a.massnahmen.push_back(m);
    if (auto it = t.ergaenzung.find(k.key); it != t.ergaenzung.end()) a.ergaenzung = trim(it->second);
    if (!a.massnahmen.empty() || !a.ergaenzung.empty()) r.push_back(std::move(a));
  }
  return r;
}

std::vector<TomAbschnitt> tom_uebersicht(db::Verbindung& con, std::int64_t mid) {
  return tom_uebersicht(tom_laden(con, mid));
}

std::vector<TomAbschnitt> tom_uebersicht(std::int64_t mid) { return tom_uebersicht(get_db(), mid); }

bool verweist_auf_allgemeine_toms(const Datensatz& e) {
  static const size_t toms = feld_nr("toms");
  // A substring match, so own wording around the phrase counts too. TOM_VERWEIS ("Siehe allgemeine
  // TOMs (Anhang)") must keep containing this phrase, or activities set by the bulk reference
  // would no longer trigger the warning.
  return enthaelt(wert(e, toms), "allgemeine TOMs");
}

std::optional<std::string> tom_verweis_warnung(bool verweis, bool erfasst) {
  if (erfasst || !verweis) return std::nullopt;
  return std::string("Einträge verweisen auf die allgemeinen TOMs, diese sind aber noch nicht erfasst "
                     "(Menü „TOMs“).");
}

std::optional<std::string> tom_verweis_ohne_toms(const Datensatz&, const std::vector<Datensatz>& rows,
                                                 bool erfasst) {
  if (erfasst) return std::nullopt;
  bool verweis = false;
  for (const auto& e : rows) verweis = verweis || verweist_auf_allgemeine_toms(e);
  return tom_verweis_warnung(verweis, erfasst);
}

std::optional<std::string> tom_verweis_ohne_toms(db::Verbindung& con, const Datensatz& m,
                                                 const std::vector<Datensatz>& rows) {
  // std::stoll throws when the id does not start with a number, so m must be a stored company, not
  // a blank record.
  return tom_verweis_ohne_toms(m, rows, tom_erfasst(con, std::stoll(wert(m, "id"))));
}

}  // namespace taverdo
