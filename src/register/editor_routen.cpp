// Routes of the activity editor: new, edit, mark as reviewed, copy, delete,
// and the entry form v_form.html built from the field catalogue.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "register/anhaenge.h"
#include "register/historie.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "register/pruefung.h"
#include "register/routen.h"
#include "register/tom_verweis.h"
#include "register/verarbeitung.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

// A new activity gets the general TOM reference in `toms` only when the
// company's general TOMs are recorded.
bool tom_verweis_vorschlagen(std::int64_t mid) { return tom_erfasst(get_db(), mid); }

// The en dash of av_vertrag and automatisiert: stored, but states nothing.
const char* const NICHTS_ANGEGEBEN = "–";

// std::stoll throws on an empty text, so v has to be a stored row that carries its mandant_id.
std::int64_t mandant_von(const Datensatz& v) { return std::stoll(wert(v, "mandant_id")); }

std::string text_von_id(std::int64_t id) { return std::to_string(id); }

// The help line's hint: hidden when an example exists and the hint is only an
// example itself ("z. B. ...").
bool hinweis_zeigen(const Feld& f) {
  if (f.hint.empty()) return false;
  return f.beispiel.empty() || !beginnt_mit(f.hint, "z. B.");
}

// wert_text is the value to show, whether stored or just typed. offen_ids holds the ids of the
// open points that refer to this field, separated by blanks; an empty text means there are none
// and leaves ungueltig false.
Daten feld_daten(const Feld& f, const std::string& wert_text, const std::set<std::string>& pflicht,
                 const std::string& offen_ids) {
  Daten d;
  d.set("ungueltig", !offen_ids.empty());
  d.set("offen_ids", offen_ids);
  d.set("key", f.key);
  d.set("label", f.label);
  // The star follows the company's role through pflicht, while required below comes from the
  // catalogue alone, so a field can have one without the other.
  d.set("stern", pflicht.count(f.key) > 0);
  d.set("wide", f.kind == FeldArt::area);
  // A stored date in basic or week form goes into the date input as the
  // same day in YYYY-MM-DD, so that saving another field keeps it; a text
  // that is no date stays in a text input, where it is seen and kept.
  const auto als_datum = f.kind == FeldArt::date ? datum_fuer_eingabe(wert_text) : std::nullopt;
  const bool datum_als_text = f.kind == FeldArt::date && !als_datum;
  d.set("ist_text", f.kind == FeldArt::text || datum_als_text);
  d.set("ist_area", f.kind == FeldArt::area);
  d.set("ist_select", f.kind == FeldArt::select);
  d.set("ist_date", als_datum.has_value());
  d.set("required", f.required);
  d.set("wert", als_datum ? *als_datum : wert_text);
  Daten optionen{Daten::type::list};
  // A value that matches none of the options exactly leaves all of them unmarked.
  for (const auto& o : f.options) {
    Daten od;
    od.set("text", o);
    od.set("gewaehlt", o == wert_text);
    optionen.push_back(od);
  }
  d.set("optionen", optionen);
  d.set("hat_chips", !f.vorschlaege.empty());
  d.set("chips", textliste(f.vorschlaege));
  bool hinweis = hinweis_zeigen(f);
  d.set("hat_hinweis", hinweis);
  d.set("hinweis", hinweis ? f.hint : std::string());
  d.set("hat_beispiel", !f.beispiel.empty());
  d.set("beispiel", f.beispiel);
  // Not set for a select, which can only take one of its options and no free example text.
  d.set("uebernehmen", !f.beispiel.empty() && f.kind != FeldArt::select);
  d.set("hat_hilfe", hinweis || !f.beispiel.empty());
  d.set("ist_pruefdatum", f.key == "letzte_pruefung");
  return d;
}

// The open points of the form's content: the company page's gap rules over
// the data as it would be saved (with the activity's id, so that its
// contract links count), each with the field it points to.
struct OffenerPunkt {
  std::string feld, text;
};
// data is taken by value because the id is added to it; the caller's record keeps its columns. The
// points come in the order in which luecken_eintrag returns them.
std::vector<OffenerPunkt> offene_punkte(const Datensatz& m, Datensatz data, std::optional<std::int64_t> vid,
                                        const std::set<std::int64_t>& aktive) {
  if (vid) data["id"] = text_von_id(*vid);
  std::vector<OffenerPunkt> r;
  // The braces evaluate from left to right, so feld_der_luecke reads the text before it is moved
  // away. Swapping the two members of OffenerPunkt would hand it an emptied text.
  for (auto& text : luecken_eintrag(m, data, &aktive)) r.push_back({feld_der_luecke(text), std::move(text)});
  return r;
}

// Renders v_form.html. vid empty: a new activity of the company.
void formular_zeigen(Anfrage& a, const Datensatz& m, const Datensatz& data, std::optional<std::int64_t> vid,
                     const std::string& stand, const std::vector<std::string>& meldungen, int status = 200) {
  const std::string rolle = wert(m, "rolle");
  const bool auftragsverarbeiter = rolle == "Auftragsverarbeiter";
  const auto pflicht = pflicht_felder(rolle);
  // Computed from the data on show, so a rejected form lists the gaps of what was typed, not those
  // of the stored row.
  const auto punkte = offene_punkte(m, data, vid, aktive_avv(a.db(), datensatz_id(m)));
  // Each field is described by the panel's items that point to it.
  std::map<std::string, std::string> offen_ids;
  Daten punkt_liste{Daten::type::list};
  for (size_t i = 0; i < punkte.size(); ++i) {
    // The ids count from 1 in panel order. If the first and the third point concern the same
    // field, its entry becomes "offen-1 offen-3". A point without a field collects under the empty
    // key and has hat_feld false.
    const std::string id = "offen-" + std::to_string(i + 1);
    auto& ids = offen_ids[punkte[i].feld];
    ids += (ids.empty() ? "" : " ") + id;
    Daten p;
    p.set("id", id);
    p.set("feld", punkte[i].feld);
    p.set("hat_feld", !punkte[i].feld.empty());
    p.set("text", punkte[i].text);
    punkt_liste.push_back(p);
  }
  const Pruefhinweis hinweis = pruefhinweis(data, heute());
  Daten haupt{Daten::type::list}, zusatz{Daten::type::list};
  bool zusatz_offen = false;
  for (const auto& f : FIELDS) {
    const std::string& w = wert(data, f.key);
    // A field meant for processors still appears for other roles while it holds a value, so that
    // existing content is not hidden from the editor.
    if (f.nur_auftragsverarbeiter && !auftragsverarbeiter && w.empty()) continue;
    if (f.zusatz) {
      // One additional field that states something is enough to open the section; empty texts and
      // lone dashes keep it closed.
      if (!w.empty() && w != NICHTS_ANGEGEBEN) zusatz_offen = true;
      zusatz.push_back(feld_daten(f, w, pflicht, offen_ids[f.key]));
    } else {
      haupt.push_back(feld_daten(f, w, pflicht, offen_ids[f.key]));
    }
  }
  Daten d;
  const std::string mid = wert(m, "id");
  d.set("titel", vid ? "Verarbeitungstätigkeit bearbeiten" : "Neue Verarbeitungstätigkeit");
  d.set("mandant_id", mid);
  d.set("mandant_name", wert(m, "name"));
  d.set("hat_meldungen", !meldungen.empty());
  d.set("meldungen", textliste(meldungen));
  d.set("abs", auftragsverarbeiter ? "2" : "1");
  // Activity 7 is saved at /v/7/bearbeiten and checked at /v/7/pruefen; a new one of company 3
  // uses /mandant/3/neu and /mandant/3/neu/pruefen.
  d.set("ziel", vid ? "/v/" + text_von_id(*vid) + "/bearbeiten" : "/mandant/" + mid + "/neu");
  d.set("bearbeiten", vid.has_value());
  d.set("vid", vid ? text_von_id(*vid) : std::string());
  d.set("stand", stand);
  d.set("pruefziel", vid ? "/v/" + text_von_id(*vid) + "/pruefen" : "/mandant/" + mid + "/neu/pruefen");
  d.set("hat_punkte", !punkte.empty());
  d.set("punkte", punkt_liste);
  d.set("pruefhinweis_art", hinweis.art);
  d.set("pruefhinweis", hinweis.text);
  Daten abschnitte{Daten::type::list};
  Daten erster;
  erster.set("ist_zusatz", false);
  erster.set("felder", haupt);
  abschnitte.push_back(erster);
  Daten zweiter;
  zweiter.set("ist_zusatz", true);
  zweiter.set("offen", zusatz_offen);
  zweiter.set("felder", zusatz);
  abschnitte.push_back(zweiter);
  d.set("abschnitte", abschnitte);
  seite(a, "v_form.html", d, status);
}

void neu_formular(Anfrage& a) {
  std::int64_t mid = a.id("mid");
  Datensatz m = get_mandant(mid);
  Datensatz data;
  // Each field gets an empty value first, so the record has the catalogue columns before the
  // defaults below overwrite some of them.
  for (const auto& key : FIELD_KEYS) data[key] = "";
  data["nr"] = next_nr(a.db(), mid);
  data["status"] = "Entwurf";
  data["besondere"] = "Nein";
  data["dsfa"] = "Prüfen";
  if (tom_verweis_vorschlagen(mid)) data["toms"] = TOM_VERWEIS;
  formular_zeigen(a, m, data, std::nullopt, "", {});
}

void neu_speichern(Anfrage& a) {
  std::int64_t mid = a.id("mid");
  Datensatz m = get_mandant(mid);
  Datensatz data = form_to_data(a);
  auto meldungen = validate(data, wert(m, "rolle"));
  // Any message brings the typed data back and nothing is saved. vid and stand stay empty, so the
  // next submit again creates a new activity.
  if (!meldungen.empty()) return formular_zeigen(a, m, data, std::nullopt, "", meldungen);
  try {
    // Only a database error is turned into a form with the input kept and SPEICHERFEHLER_STATUS;
    // other exceptions pass on to the caller.
    save_verarbeitung(a.db(), mid, data);
  } catch (const db::Fehler& e) {
    formular_zeigen(a, m, data, std::nullopt, "", {speicherfehler(a, e)}, SPEICHERFEHLER_STATUS);
    return;
  }
  umleiten(a, "/mandant/" + text_von_id(mid));
}

void bearbeiten_formular(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  Datensatz v = get_verarbeitung(vid);
  Datensatz m = get_mandant(mandant_von(v));
  formular_zeigen(a, m, v, vid, wert(v, "updated"), {});
}

// The concurrent-edit message: somebody saved since the form was opened.
std::string geaendert_meldung(Anfrage& a, std::int64_t vid, const std::string& updated) {
  // The highest id is the newest history entry and names who changed the activity last. Without an
  // entry, or with an empty user, the message leaves the name out.
  auto neueste = a.db().eine("SELECT benutzer FROM historie WHERE verarbeitung_id = ? ORDER BY id DESC LIMIT 1",
                             {static_cast<long long>(vid)});
  std::string wer;
  if (neueste && !neueste->text("benutzer").empty()) wer = " von " + neueste->text("benutzer");
  return "Dieser Eintrag wurde inzwischen" + wer + " geändert (" + zeit_anzeige(updated) +
         "). Deine Eingaben stehen noch unten. Bitte mit der Historie vergleichen und erneut speichern – dann "
         "wird der Stand des Kollegen überschrieben.";
}

void bearbeiten_speichern(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  Datensatz v = get_verarbeitung(vid);
  std::int64_t mid = mandant_von(v);
  Datensatz m = get_mandant(mid);
  Datensatz data = form_to_data(a);
  auto meldungen = validate(data, wert(m, "rolle"));
  // Usually a reference into v and used until the end of the function, so v must not be changed on
  // the way.
  const std::string& updated = wert(v, "updated");
  std::string stand = trim(a.form("stand"));
  // stand is the value of updated when the form was opened. Opened at 10:00 and saved by someone
  // else at 10:05, the values differ: the message appears and the form now carries 10:05, so
  // submitting again passes unless yet another save came between. An empty stand skips the
  // comparison.
  if (!stand.empty() && stand != updated) meldungen.push_back(geaendert_meldung(a, vid, updated));
  if (!meldungen.empty()) return formular_zeigen(a, m, data, vid, updated, meldungen);
  try {
    save_verarbeitung(a.db(), mid, data, vid);
  } catch (const db::Fehler& e) {
    formular_zeigen(a, m, data, vid, updated, {speicherfehler(a, e)}, SPEICHERFEHLER_STATUS);
    return;
  }
  umleiten(a, "/mandant/" + text_von_id(mid));
}

// The check of the form's content while typing: the open points and the
// review-date hint as JSON, nothing saved.
void pruefung_antworten(Anfrage& a, const Datensatz& m, std::optional<std::int64_t> vid) {
  Datensatz data = form_to_data(a);
  // The returned messages are dropped here, unlike in the save handlers: the reply carries only
  // the open points and the review-date hint.
  validate(data, wert(m, "rolle"));
  nlohmann::json punkte = nlohmann::json::array();
  for (const auto& p : offene_punkte(m, data, vid, aktive_avv(a.db(), datensatz_id(m))))
    punkte.push_back({{"feld", p.feld}, {"text", p.text}});
  const Pruefhinweis hinweis = pruefhinweis(data, heute());
  nlohmann::json antwort = {{"punkte", punkte},
                            {"pruefhinweis", {{"art", hinweis.art}, {"text", hinweis.text}}}};
  // The answer depends on the text typed so far and on today's date, so it must not be reused from
  // a cache.
  a.res.set_header("Cache-Control", "no-store");
  // With its default handler dump throws on invalid UTF-8; replace puts the replacement character
  // there, so odd input still gets an answer.
  a.res.set_content(antwort.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void neu_pruefen(Anfrage& a) { pruefung_antworten(a, get_mandant(a.id("mid")), std::nullopt); }

void bearbeiten_pruefen(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  auto z = a.db().eine("SELECT mandant_id FROM verarbeitung WHERE id = ?", {static_cast<long long>(vid)});
  // z is read right afterwards without another test, so nicht_gefunden must not return.
  if (!z) nicht_gefunden();
  pruefung_antworten(a, get_mandant(z->zahl("mandant_id")), vid);
}

void geprueft(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  Datensatz v = get_verarbeitung(vid);
  std::int64_t mid = mandant_von(v);
  auto& db = a.db();
  // updated moves along with the review date, so a form of this activity opened earlier reports a
  // change when it is saved.
  db.ausfuehren("UPDATE verarbeitung SET letzte_pruefung = ?, updated = ? WHERE id = ?",
                {iso_tag(heute()), now_iso(), static_cast<long long>(vid)});
  // log_change reads the row back from the database for its snapshot, so it follows the UPDATE and
  // records the new date. The commit comes last and covers both.
  log_change(db, vid, mid, AKTION_GEPRUEFT);
  db.commit();
  umleiten(a, "/mandant/" + text_von_id(mid));
}

void kopieren(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  Datensatz v = get_verarbeitung(vid);
  std::int64_t mid = mandant_von(v);
  Datensatz kopie;
  // Only the catalogue fields are carried over, so id, mandant_id and updated of the original stay
  // behind unless the catalogue lists them. The lines below must follow the loop, as they replace
  // copied values.
  for (const auto& key : FIELD_KEYS) kopie[key] = wert(v, key);
  kopie["nr"] = next_nr(a.db(), mid);
  kopie["bezeichnung"] = wert(v, "bezeichnung") + " (Kopie)";
  kopie["status"] = "Entwurf";
  // The review belongs to the original; the copy starts without one.
  kopie["letzte_pruefung"] = "";
  // The copy is stored before its form opens, so leaving that form without saving still leaves a
  // draft in the register.
  std::int64_t neu = save_verarbeitung(a.db(), mid, kopie);
  umleiten(a, "/v/" + text_von_id(neu) + "/bearbeiten");
}

void loeschen(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  Datensatz v = get_verarbeitung(vid);
  std::int64_t mid = mandant_von(v);
  auto& db = a.db();
  // The entry shows the row as it was, so it is written before the row goes.
  log_change(db, vid, mid, AKTION_GELOESCHT);
  // The contract links go before the activity they point to, so no link is left with a missing
  // activity at any step. The history entries are not deleted here.
  db.ausfuehren("DELETE FROM avv_verarbeitung WHERE verarbeitung_id = ?", {static_cast<long long>(vid)});
  db.ausfuehren("DELETE FROM verarbeitung WHERE id = ?", {static_cast<long long>(vid)});
  db.commit();
  umleiten(a, "/mandant/" + text_von_id(mid));
}

}  // namespace

// The names in braces must match what the handlers ask of a.id(): mid for a company, vid for an
// activity. The two pruefen routes save nothing but are POST because they receive the form's
// content; geprueft, by contrast, stores today's review date.
void editor_routen(Router& r) {
  r.get("/mandant/{mid:int}/neu", "v_neu", neu_formular);
  r.post("/mandant/{mid:int}/neu", "v_neu_speichern", neu_speichern);
  r.get("/v/{vid:int}/bearbeiten", "v_bearbeiten", bearbeiten_formular);
  r.post("/v/{vid:int}/bearbeiten", "v_bearbeiten_speichern", bearbeiten_speichern);
  r.post("/mandant/{mid:int}/neu/pruefen", "v_neu_pruefen", neu_pruefen);
  r.post("/v/{vid:int}/pruefen", "v_pruefen", bearbeiten_pruefen);
  r.post("/v/{vid:int}/geprueft", "v_geprueft", geprueft);
  r.post("/v/{vid:int}/kopieren", "v_kopieren", kopieren);
  r.post("/v/{vid:int}/loeschen", "v_loeschen", loeschen);
}

}  // namespace taverdo
