// Routes of the processor-contract register: the register page with the form
// for a new contract (/av-vertraege), viewing and editing one contract, and
// deleting it (administrators only), with the page avv.html.
#include <httplib.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "annexes/avv.h"
#include "annexes/formular.h"
#include "annexes/routen.h"
#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "register/mandant.h"
#include "register/pruefung.h"
#include "register/verarbeitung.h"
#include "server/rahmen.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

const char* const STRICH = "–";

// Everything avv.html shows. Defaults: new-contract mode, empty form, no
// selection, no errors, no message.
struct AvvSeite {
  Datensatz mandant;
  std::vector<Datensatz> eintraege;      // all activities of the company, by nr, then id
  std::vector<Datensatz> ohne_vertrag;   // new mode: activities lacking an active contract
  std::vector<AvvUebersicht> vertraege;  // new mode: the register
  std::optional<Datensatz> vertrag;      // edit mode: the stored contract
  Datensatz werte;                       // the form's values
  std::set<std::int64_t> auswahl;        // ticked activity ids
  std::vector<std::string> fehler;
  std::string meldung;
  bool loeschen_erlaubt = false;
};

Datensatz leeres_formular() {
  Datensatz w;
  for (const auto& key : AVV_KEYS) w[key] = "";
  w["status"] = AVV_STATUS.front();
  return w;
}

std::set<std::int64_t> ids_von(const std::vector<Datensatz>& eintraege) {
  std::set<std::int64_t> r;
  for (const auto& e : eintraege) r.insert(datensatz_id(e));
  return r;
}

// The query parameter v: an activity id written in decimal digits only.
std::optional<std::int64_t> vorauswahl(const std::string& v) {
  if (v.empty() || v.size() > 18) return std::nullopt;
  std::int64_t id = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

// The posted contract form against the company's activities.
AvvFormular formular_lesen(const Anfrage& a, const std::vector<Datensatz>& eintraege) {
  Datensatz eingabe;
  for (const auto& key : AVV_KEYS) eingabe[key] = a.form(key);
  return avv_formular(eingabe, a.form_liste("verarbeitung"), ids_von(eintraege));
}

// New-contract mode reads the register and the missing-contract list; the
// contract set is fetched once for all activities.
void register_laden(db::Verbindung& con, AvvSeite& s) {
  const std::int64_t mid = datensatz_id(s.mandant);
  const auto aktive = aktive_avv(con, mid);
  s.ohne_vertrag.clear();
  for (const auto& e : s.eintraege)
    if (avv_fehlt(e, aktive)) s.ohne_vertrag.push_back(e);
  s.vertraege = avv_uebersicht(con, mid);
}

std::string oder_strich(const std::string& s) { return s.empty() ? std::string(STRICH) : s; }

// The "Verarbeitungen" cell: each activity by its nr, or its name when it has none.
std::string verarbeitungen_text(const std::vector<AvvVerarbeitung>& liste) {
  std::vector<std::string> teile;
  for (const auto& v : liste) teile.push_back(v.nr.empty() ? v.bezeichnung : v.nr);
  return teile.empty() ? std::string(STRICH) : verbinden_text(teile, ", ");
}

Daten seite_daten(const AvvSeite& s) {
  const bool bearbeiten = s.vertrag.has_value();
  Daten d;
  d.set("titel", "AV-Verträge");
  d.set("name", wert(s.mandant, "name"));
  d.set("hat_meldung", !s.meldung.empty());
  d.set("meldung", s.meldung);
  d.set("hat_fehler", !s.fehler.empty());
  d.set("fehler", textliste(s.fehler));
  d.set("bearbeiten", bearbeiten);
  d.set("neu", !bearbeiten);

  Daten ohne{Daten::type::list};
  for (const auto& e : s.ohne_vertrag) {
    Daten o;
    o.set("vid", wert(e, "id"));
    o.set("nr", wert(e, "nr"));
    o.set("bezeichnung", wert(e, "bezeichnung"));
    const std::string& av = wert(e, "auftragsverarbeiter");
    o.set("hat_av", !av.empty());
    o.set("av", kuerzen(av, 90));
    ohne.push_back(o);
  }
  d.set("hat_ohne_vertrag", !bearbeiten && !s.ohne_vertrag.empty());
  d.set("ohne_vertrag", ohne);

  if (bearbeiten) {
    const Datensatz& v = *s.vertrag;
    const std::string id = wert(v, "id");
    d.set("ziel", "/av-vertraege/" + id);
    d.set("avv_id", id);
    d.set("ueberschrift", "AV-Vertrag bearbeiten");
    d.set("created", zeit_anzeige(wert(v, "created")));
    d.set("benutzer", oder_strich(wert(v, "benutzer")));
    d.set("hat_updated", !wert(v, "updated").empty());
    d.set("updated", zeit_anzeige(wert(v, "updated")));
    d.set("updated_von", oder_strich(wert(v, "updated_von")));
  } else {
    d.set("ziel", "/av-vertraege");
    d.set("ueberschrift", "Neuen AV-Vertrag erfassen");
  }
  d.set("loeschen_erlaubt", bearbeiten && s.loeschen_erlaubt);

  Daten felder{Daten::type::list};
  for (const auto& f : AVV_FELDER) felder.push_back(anhang_feld_daten(f, wert(s.werte, f.key)));
  d.set("felder", felder);

  Daten verarbeitungen{Daten::type::list};
  for (const auto& e : s.eintraege) {
    Daten o;
    o.set("id", wert(e, "id"));
    o.set("nr", wert(e, "nr"));
    o.set("bezeichnung", wert(e, "bezeichnung"));
    o.set("archiviert", wert(e, "status") == "Archiviert");
    o.set("gewaehlt", s.auswahl.count(datensatz_id(e)) > 0);
    verarbeitungen.push_back(o);
  }
  d.set("hat_verarbeitungen", !s.eintraege.empty());
  d.set("verarbeitungen", verarbeitungen);

  const Tag jetzt = heute();
  Daten vertraege{Daten::type::list};
  for (const auto& u : s.vertraege) {
    const Datensatz& v = u.vertrag;
    Daten o;
    o.set("id", wert(v, "id"));
    o.set("dienstleister", wert(v, "dienstleister"));
    o.set("leistung", kuerzen(wert(v, "leistung"), 70));
    o.set("vertrag_vom", oder_strich(deutsch(wert(v, "vertrag_vom"))));
    o.set("verarbeitungen", verarbeitungen_text(u.verarbeitungen));
    o.set("naechste_pruefung", oder_strich(deutsch(wert(v, "naechste_pruefung"))));
    o.set("faellig", avv_faellig(v, jetzt));
    o.set("status", wert(v, "status"));
    vertraege.push_back(o);
  }
  d.set("zeige_register", !bearbeiten);
  d.set("hat_vertraege", !s.vertraege.empty());
  d.set("vertraege", vertraege);
  return d;
}

// avv_seite_rendern: the page of company m with its activities loaded; the
// caller fills in what differs from the defaults (mode, values, selection,
// errors, message).
void avv_seite_rendern(Anfrage& a, AvvSeite s, int status = 200) {
  if (s.werte.empty()) s.werte = leeres_formular();
  if (!s.vertrag) register_laden(a.db(), s);
  seite(a, "avv.html", seite_daten(s), status);
}

// The form again with what was typed, after a save failed on a database error.
void nach_speicherfehler(Anfrage& a, AvvSeite s, AvvFormular f, const db::Fehler& e) {
  s.fehler = {speicherfehler(a, e)};
  s.werte = std::move(f.werte);
  s.auswahl.insert(f.auswahl.begin(), f.auswahl.end());
  avv_seite_rendern(a, std::move(s), SPEICHERFEHLER_STATUS);
}

void avv_seite(Anfrage& a) {
  auto m = das_unternehmen();
  if (!m) return umleiten(a, "/");
  AvvSeite s;
  s.mandant = std::move(*m);
  s.eintraege = mandant_eintraege(a.db(), datensatz_id(s.mandant));
  if (a.req.method == "POST") {
    AvvFormular f = formular_lesen(a, s.eintraege);
    if (!f.fehler.empty()) {
      s.werte = std::move(f.werte);
      s.auswahl.insert(f.auswahl.begin(), f.auswahl.end());
      s.fehler = std::move(f.fehler);
      return avv_seite_rendern(a, std::move(s));
    }
    try {
      avv_anlegen(a.db(), datensatz_id(s.mandant), f.werte, f.auswahl, aktueller_benutzer());
    } catch (const db::Fehler& e) {
      return nach_speicherfehler(a, std::move(s), std::move(f), e);
    }
    s.meldung = "AV-Vertrag mit „" + wert(f.werte, "dienstleister") + "“ gespeichert.";
  } else if (auto v = vorauswahl(a.query("v"))) {
    s.auswahl.insert(*v);
  }
  avv_seite_rendern(a, std::move(s));
}

void avv_bearbeiten(Anfrage& a) {
  const std::int64_t avv_id = a.id("avv_id");
  auto& con = a.db();
  auto z = con.eine("SELECT * FROM avv WHERE id = ?", {avv_id});
  if (!z) nicht_gefunden();
  AvvSeite s;
  s.vertrag = als_datensatz(*z);
  s.mandant = get_mandant(con, z->zahl("mandant_id"));
  s.eintraege = mandant_eintraege(con, datensatz_id(s.mandant));
  s.loeschen_erlaubt = ist_admin();
  if (a.req.method == "POST") {
    AvvFormular f = formular_lesen(a, s.eintraege);
    if (f.fehler.empty()) {
      try {
        avv_aendern(con, avv_id, f.werte, f.auswahl, aktueller_benutzer());
      } catch (const db::Fehler& e) {
        return nach_speicherfehler(a, std::move(s), std::move(f), e);
      }
      return umleiten(a, "/av-vertraege");
    }
    s.werte = std::move(f.werte);
    s.auswahl.insert(f.auswahl.begin(), f.auswahl.end());
    s.fehler = std::move(f.fehler);
  } else {
    for (const auto& key : AVV_KEYS) s.werte[key] = wert(*s.vertrag, key);
    for (const auto& v : avv_verknuepft(con, avv_id)) s.auswahl.insert(v.id);
  }
  avv_seite_rendern(a, std::move(s));
}

void avv_loeschen(Anfrage& a) {
  if (!ist_admin()) verweigert();
  avv_entfernen(a.db(), a.id("avv_id"));
  umleiten(a, "/av-vertraege");
}

}  // namespace

void avv_routen(Router& r) {
  r.get("/av-vertraege", "avv_seite", avv_seite);
  r.post("/av-vertraege", "avv_seite", avv_seite);
  r.get("/av-vertraege/{avv_id:int}", "avv_bearbeiten", avv_bearbeiten);
  r.post("/av-vertraege/{avv_id:int}", "avv_bearbeiten", avv_bearbeiten);
  r.post("/av-vertraege/{avv_id:int}/loeschen", "avv_loeschen", avv_loeschen);
}

}  // namespace taverdo
