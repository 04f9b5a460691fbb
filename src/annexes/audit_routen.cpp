// Routes of the audit log: the log with the new-audit form (/audits), the
// edit page of one audit and its deletion, and the data of audits.html.
#include <optional>
#include <string>
#include <vector>

#include "annexes/audit.h"
#include "annexes/formular.h"
#include "annexes/routen.h"
#include "common/datum.h"
#include "platform/zeit.h"
#include "register/mandant.h"
#include "server/rahmen.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

// What one rendering of audits.html shows besides the form values.
struct Ansicht {
  std::optional<Datensatz> audit;   // edit mode: the stored audit
  std::string meldung;              // green box
  std::vector<std::string> fehler;  // error box
};

std::string oder_strich(const std::string& s) { return s.empty() ? std::string("–") : s; }

// The status box of the log (new-audit mode only).
void status_daten(Daten& d, const AuditStatus& st) {
  d.set("ueberfaellig", st.ueberfaellig);
  d.set("hat_letztes", st.letztes.has_value());
  if (st.letztes) {
    d.set("letztes_datum", deutsch(wert(*st.letztes, "datum")));
    d.set("letztes_art", wert(*st.letztes, "art"));
    d.set("letztes_ergebnis", wert(*st.letztes, "ergebnis"));
  }
  d.set("faellig_am", st.faellig_am ? deutsch(iso_tag(*st.faellig_am)) : std::string("–"));
  d.set("hat_offen", !st.offen.empty());
  d.set("offen_anzahl", std::to_string(st.offen.size()));
}

// The table of past audits, in the order of audits() (newest first).
Daten tabelle_daten(const std::vector<Datensatz>& liste) {
  Daten zeilen{Daten::type::list};
  for (const auto& a : liste) {
    Daten z;
    z.set("aid", wert(a, "id"));
    z.set("datum", deutsch(wert(a, "datum")));
    z.set("art", wert(a, "art"));
    z.set("pruefer", wert(a, "pruefer"));
    z.set("ergebnis", wert(a, "ergebnis"));
    z.set("offen", wert(a, "ergebnis") == AUDIT_MASSNAHMEN_OFFEN);
    z.set("naechstes", oder_strich(deutsch(wert(a, "naechstes"))));
    z.set("benutzer", wert(a, "benutzer"));
    zeilen.push_back(z);
  }
  return zeilen;
}

// Renders audits.html for the company with these form values.
void zeigen(Anfrage& a, std::int64_t mid, const Datensatz& werte, const Ansicht& v, int status = 200) {
  const bool bearbeiten = v.audit.has_value();
  Daten d;
  d.set("titel", "Audits");
  d.set("bearbeiten", bearbeiten);
  d.set("hat_meldung", !v.meldung.empty());
  d.set("meldung", v.meldung);
  d.set("hat_fehler", !v.fehler.empty());
  d.set("fehler", textliste(v.fehler));
  Daten felder{Daten::type::list};
  for (const auto& f : AUDIT_FELDER) felder.push_back(anhang_feld_daten(f, wert(werte, f.key)));
  d.set("felder", felder);
  if (bearbeiten) {
    const Datensatz& au = *v.audit;
    d.set("aid", wert(au, "id"));
    d.set("ziel", "/audits/" + wert(au, "id"));
    d.set("erfasst_am", zeit_anzeige(wert(au, "created")));
    d.set("erfasst_von", oder_strich(wert(au, "benutzer")));
    d.set("hat_geaendert", !wert(au, "updated").empty());
    d.set("geaendert_am", zeit_anzeige(wert(au, "updated")));
    d.set("geaendert_von", oder_strich(wert(au, "updated_von")));
  } else {
    // One query serves both the status box and the table.
    auto liste = audits(a.db(), mid);
    d.set("ziel", "/audits");
    status_daten(d, audit_status_aus(liste, heute()));
    d.set("hat_audits", !liste.empty());
    d.set("audits", tabelle_daten(liste));
  }
  seite(a, "audits.html", d, status);
}

std::function<std::string(const std::string&)> formularwerte(const Anfrage& a) {
  return [&a](const std::string& key) { return a.form(key); };
}

std::int64_t mandant_des(const Datensatz& audit) { return std::stoll(wert(audit, "mandant_id")); }

// The form for a new audit: today, the first kind and result, the next
// audit one interval ahead.
Datensatz neues_audit() {
  const Tag h = heute();
  Datensatz werte;
  werte["datum"] = iso_tag(h);
  werte["art"] = AUDIT_ARTEN.front();
  werte["ergebnis"] = AUDIT_ERGEBNISSE.front();
  werte["naechstes"] = iso_tag(tag_aus_tagen(tage_seit_epoche(h) + AUDIT_INTERVALL_TAGE));
  return werte;
}

// GET /audits: the log, the form pre-filled for an audit of today.
void audit_seite(Anfrage& a) {
  auto m = das_unternehmen();
  if (!m) return umleiten(a, "/");
  zeigen(a, datensatz_id(*m), neues_audit(), {});
}

// POST /audits: a new audit, optionally marking the activities as reviewed;
// audit, review marks and their history entries are committed together.
void audit_neu(Anfrage& a) {
  auto m = das_unternehmen();
  if (!m) return umleiten(a, "/");
  const std::int64_t mid = datensatz_id(*m);
  auto form = audit_formular(formularwerte(a));
  if (!form.fehler.empty()) return zeigen(a, mid, form.werte, {std::nullopt, "", form.fehler});
  auto& con = a.db();
  const std::string& datum = form.werte.at("datum");
  std::string meldung = "Audit vom " + deutsch(datum) + " gespeichert.";
  try {
    audit_anlegen(con, mid, form.werte);
    if (!a.form("alle_geprueft").empty()) {
      int n = alle_als_geprueft(con, mid, datum);
      meldung += ' ';
      meldung += std::to_string(n);
      meldung += " Verarbeitung(en) als geprüft markiert.";
    }
    con.commit();
  } catch (const db::Fehler& e) {
    return zeigen(a, mid, form.werte, {std::nullopt, "", {speicherfehler(a, e)}}, SPEICHERFEHLER_STATUS);
  }
  // The next audit's form as on the first view.
  zeigen(a, mid, neues_audit(), {std::nullopt, meldung, {}});
}

// GET /audits/{aid}: one audit in edit mode.
void audit_ansehen(Anfrage& a) {
  auto audit = audit_laden(a.db(), a.id("aid"));
  if (!audit) nicht_gefunden();
  const std::int64_t mid = datensatz_id(get_mandant(mandant_des(*audit)));
  zeigen(a, mid, *audit, {audit, "", {}});
}

// POST /audits/{aid}: saves the edit; never marks activities.
void audit_bearbeiten(Anfrage& a) {
  const std::int64_t aid = a.id("aid");
  auto audit = audit_laden(a.db(), aid);
  if (!audit) nicht_gefunden();
  const std::int64_t mid = datensatz_id(get_mandant(mandant_des(*audit)));
  auto form = audit_formular(formularwerte(a));
  if (!form.fehler.empty()) return zeigen(a, mid, form.werte, {audit, "", form.fehler});
  try {
    audit_aendern(a.db(), aid, form.werte);
    a.db().commit();
  } catch (const db::Fehler& e) {
    return zeigen(a, mid, form.werte, {audit, "", {speicherfehler(a, e)}}, SPEICHERFEHLER_STATUS);
  }
  umleiten(a, "/audits");
}

// POST /audits/{aid}/loeschen: administrators only.
void audit_loeschen(Anfrage& a) {
  if (!ist_admin()) verweigert();
  audit_entfernen(a.db(), a.id("aid"));
  a.db().commit();
  umleiten(a, "/audits");
}

}  // namespace

void audit_routen(Router& r) {
  r.get("/audits", "audit_seite", audit_seite);
  r.post("/audits", "audit_seite", audit_neu);
  r.get("/audits/{aid:int}", "audit_bearbeiten", audit_ansehen);
  r.post("/audits/{aid:int}", "audit_bearbeiten", audit_bearbeiten);
  r.post("/audits/{aid:int}/loeschen", "audit_loeschen", audit_loeschen);
}

}  // namespace taverdo
