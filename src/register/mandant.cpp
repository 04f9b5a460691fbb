// The company: loading it, gathering its page's inputs and turning them into
// the data of mandant.html and index.html.
#include "register/mandant.h"

#include <algorithm>

#include "annexes/avv.h"
#include "annexes/tom.h"
#include "common/datum.h"
#include "common/text.h"
#include "register/katalog.h"
#include "register/starter.h"
#include "server/anfrage.h"
#include "server/konstanten.h"
#include "server/rahmen.h"

namespace taverdo {

std::optional<Datensatz> das_unternehmen(db::Verbindung& con) {
  auto z = con.eine("SELECT * FROM mandant ORDER BY id LIMIT 1");
  if (!z) return std::nullopt;
  return als_datensatz(*z);
}

std::optional<Datensatz> das_unternehmen() { return das_unternehmen(get_db()); }

Datensatz get_mandant(db::Verbindung& con, std::int64_t mid) {
  auto z = con.eine("SELECT * FROM mandant WHERE id = ?", {mid});
  if (!z) nicht_gefunden();
  return als_datensatz(*z);
}

Datensatz get_mandant(std::int64_t mid) { return get_mandant(get_db(), mid); }

std::int64_t datensatz_id(const Datensatz& d) {
  const std::string& s = wert(d, "id");
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string rolle_oder_standard(const std::string& rolle) {
  return std::find(ROLLEN.begin(), ROLLEN.end(), rolle) != ROLLEN.end() ? rolle : ROLLEN.front();
}

std::vector<Datensatz> mandant_eintraege(db::Verbindung& con, std::int64_t mid) {
  std::vector<Datensatz> r;
  // nr is a TEXT column and compared as text: V-1000 sorts before V-101.
  for (const auto& z :
       con.abfragen("SELECT * FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id", {mid}))
    r.push_back(als_datensatz(z));
  return r;
}

namespace {

// ---------------------------------------------------------------------------
// INTEGRATION POINT: the completeness checks, the review-due test and the
// starter examples are not linked in yet. Until they are, this one function
// stands for them: no gaps computed, nothing due, every starter example
// missing. Replace its body by luecken_mandant / luecken_eintrag (with
// &s.aktive_avv) / is_faellig per activity and the count of STARTER entries
// whose bezeichnung no activity bears.
// ---------------------------------------------------------------------------
void seite_pruefungen(MandantSeite& s) {
  s.stamm_luecken.clear();
  s.luecken.assign(s.eintraege.size(), {});
  s.faellig.assign(s.eintraege.size(), false);
}

Daten rollen_liste(const std::string& gewaehlt) {
  Daten liste{Daten::type::list};
  for (const auto& r : ROLLEN) {
    Daten o;
    o.set("text", r);
    o.set("gewaehlt", r == gewaehlt);
    liste.push_back(o);
  }
  return liste;
}

Daten schritt(const std::string& titel, const std::string& text, bool erledigt, const std::string& link) {
  Daten d;
  d.set("ueberschrift", erledigt ? "✔ " + titel : titel);
  d.set("text", text);
  d.set("erledigt", erledigt);
  d.set("aktuell", false);
  d.set("link", link);
  return d;
}

std::string audit_text(const AuditStatus& a) {
  if (!a.letztes) return "noch keines erfasst";
  std::string datum = deutsch(wert(*a.letztes, "datum"));
  std::string t = datum.empty() ? "letztes" : "letztes " + datum;
  if (a.ueberfaellig) t += " – fällig!";
  return t;
}

}  // namespace

MandantSeite mandant_seite_laden(db::Verbindung& con, Datensatz m) {
  MandantSeite s;
  std::int64_t mid = datensatz_id(m);
  s.mandant = std::move(m);
  s.eintraege = mandant_eintraege(con, mid);
  s.aktive_avv = aktive_avv(con, mid);
  seite_pruefungen(s);
  s.fehlende_beispiele = fehlende_beispiele(s.eintraege).size();
  s.tom_erfasst = tom_erfasst(con, mid);
  s.tom_warnung = tom_verweis_ohne_toms(s.mandant, s.eintraege, s.tom_erfasst);
  s.audit = audit_status(con, mid);
  return s;
}

Daten mandant_seite_daten(const MandantSeite& s) {
  const Datensatz& m = s.mandant;
  const std::string mid = wert(m, "id");
  const std::string& rolle = wert(m, "rolle");
  const size_t anzahl = s.eintraege.size();

  Daten d;
  d.set("titel", wert(m, "name"));
  d.set("mid", mid);
  for (const char* k : {"name", "rolle", "anschrift", "kontakt", "dsb", "vertreter"}) d.set(k, wert(m, k));
  d.set("rollen", rollen_liste(rolle));

  // Activities: table rows and the open points, in list order.
  Daten zeilen{Daten::type::list};
  Daten offene{Daten::type::list};
  size_t vollstaendig = 0;
  for (size_t i = 0; i < anzahl; ++i) {
    const Datensatz& e = s.eintraege[i];
    const std::vector<std::string>& luecken = s.luecken[i];
    Daten z;
    z.set("vid", wert(e, "id"));
    z.set("nr", wert(e, "nr"));
    z.set("bezeichnung", wert(e, "bezeichnung"));
    z.set("rechtsgrundlage", kuerzen(wert(e, "rechtsgrundlage"), 70));
    z.set("besondere", wert(e, "besondere"));
    z.set("dsfa", wert(e, "dsfa"));
    z.set("status", wert(e, "status"));
    const std::string& geprueft = wert(e, "letzte_pruefung");
    z.set("geprueft", geprueft.empty() ? std::string("–") : geprueft);
    z.set("faellig", bool(s.faellig[i]));
    z.set("hat_luecken", !luecken.empty());
    z.set("luecken_anzahl", std::to_string(luecken.size()) + " offen");
    zeilen.push_back(z);
    if (luecken.empty()) {
      ++vollstaendig;
    } else {
      Daten o;
      o.set("vid", wert(e, "id"));
      o.set("nr", wert(e, "nr"));
      o.set("bezeichnung", wert(e, "bezeichnung"));
      o.set("luecken", verbinden_text(luecken, "; "));
      offene.push_back(o);
    }
  }
  d.set("hat_eintraege", anzahl > 0);
  d.set("eintraege", zeilen);
  d.set("hat_offene", anzahl > vollstaendig);
  d.set("offene", offene);

  // The five steps; the current one is the first that is not done (step 4
  // never is, so it is one of the first four).
  const bool stamm_ok = s.stamm_luecken.empty();
  const bool audit_ok = !s.audit.ueberfaellig && s.audit.offen.empty();
  std::vector<Daten> schritte;
  schritte.push_back(schritt("1. Stammdaten", "Name, Anschrift, Kontakt", stamm_ok, "#stammdaten"));
  schritte.push_back(schritt("2. TOMs", "Sicherheitsmaßnahmen anhaken", s.tom_erfasst, "/toms"));
  schritte.push_back(schritt("3. Verarbeitungen",
                             std::to_string(vollstaendig) + " von " + std::to_string(anzahl) + " vollständig",
                             anzahl > 0 && vollstaendig == anzahl, "#verarbeitungen"));
  schritte.push_back(schritt("4. Drucken & ablegen", "PDF speichern und ablegen", false, "/mandant/" + mid + "/druck"));
  schritte.push_back(schritt("5. Audit", audit_text(s.audit), audit_ok, "/audits"));
  Daten schritt_liste{Daten::type::list};
  bool aktuell_gesetzt = false;
  for (auto& st : schritte) {
    if (!aktuell_gesetzt && st.get("erledigt")->is_false()) {
      st.set("aktuell", true);
      aktuell_gesetzt = true;
    }
    schritt_liste.push_back(st);
  }
  d.set("schritte", schritt_liste);

  if (s.tom_warnung) d.set("tom_warnung", *s.tom_warnung);
  else d.set("tom_warnung", false);

  d.set("stamm_fehlt", !stamm_ok);
  d.set("stamm_text", "Stammdaten unvollständig – es fehlen: " + verbinden_text(s.stamm_luecken, ", ") +
                          " (Art. 30 Abs. " + (rolle == "Auftragsverarbeiter" ? "2" : "1") + " lit. a).");

  d.set("starter", s.fehlende_beispiele > 0);
  d.set("starter_text", anzahl == 0 ? std::string("Typische Beispieleinträge anlegen")
                                    : "Weitere Beispieleinträge ergänzen (" +
                                          std::to_string(s.fehlende_beispiele) + ")");
  d.set("pruef_intervall", std::to_string(PRUEF_INTERVALL_TAGE));
  return d;
}

Daten willkommen_daten() {
  Daten d;
  d.set("titel", PROGRAMMNAME);
  d.set("rollen", rollen_liste(ROLLEN.front()));
  return d;
}

}  // namespace taverdo
