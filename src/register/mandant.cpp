// The company: loading it, gathering its page's inputs and turning them into
// the data of mandant.html and index.html.
#include "register/mandant.h"

#include <algorithm>

#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "register/anhaenge.h"
#include "register/katalog.h"
#include "register/pruefung.h"
#include "register/reihenfolge.h"
#include "register/starter.h"
#include "register/starter_daten.h"
#include "server/anfrage.h"
#include "server/konstanten.h"
#include "server/rahmen.h"

namespace taverdo {

// Loads the company and prepares everything its page shows. There are two paths:
// mandant_seite_laden keeps all activities in memory and checks them afterwards, while
// mandant_seite_schreiben checks and renders each one as it is read and keeps only text and
// counts. mandant_seite_daten accepts either result, and both end in seite_daten, which derives
// steps, warnings and button texts from the counts. The overloads without a connection use the one
// from get_db.
std::optional<Datensatz> das_unternehmen(db::Verbindung& con) {
  return datensatz(con, "SELECT * FROM mandant ORDER BY id LIMIT 1");
}

std::optional<Datensatz> das_unternehmen() { return das_unternehmen(get_db()); }

Datensatz get_mandant(db::Verbindung& con, std::int64_t mid) {
  auto z = datensatz(con, "SELECT * FROM mandant WHERE id = ?", {mid});
  // nicht_gefunden must not return, as the next line dereferences z unconditionally.
  if (!z) nicht_gefunden();
  // The row sits inside the optional, so without std::move it would be copied on return.
  return std::move(*z);
}

Datensatz get_mandant(std::int64_t mid) { return get_mandant(get_db(), mid); }

// Builds the number digit by digit: "42" goes 0, 4, 42. An empty value gives 0, and so does any
// text with a non-digit, including a minus sign.
std::int64_t datensatz_id(const Datensatz& d) {
  const std::string& s = wert(d, "id");
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The comparison is exact, so a different spelling or case also ends up as ROLLEN.front().
std::string rolle_oder_standard(const std::string& rolle) {
  return std::find(ROLLEN.begin(), ROLLEN.end(), rolle) != ROLLEN.end() ? rolle : ROLLEN.front();
}

std::vector<Datensatz> mandant_eintraege(db::Verbindung& con, std::int64_t mid) {
  return verarbeitungen_geordnet(con, mid);
}

namespace {

// The checks of every activity: one pass, the contract set and today's date
// taken once for the whole page.
void seite_pruefungen(MandantSeite& s) {
  // Needs mandant, eintraege and aktive_avv to be filled already. Taking the date once keeps a
  // page built around midnight from judging its rows by two different days.
  const Tag jetzt = heute();
  s.stamm_luecken = luecken_mandant(s.mandant);
  s.luecken.clear();
  s.faellig.clear();
  s.luecken.reserve(s.eintraege.size());
  s.faellig.reserve(s.eintraege.size());
  for (const auto& e : s.eintraege) {
    // Exactly one push to each vector per activity keeps the indexes of luecken and faellig
    // aligned with eintraege.
    s.luecken.push_back(luecken_eintrag(s.mandant, e, &s.aktive_avv));
    s.faellig.push_back(is_faellig(e, jetzt));
  }
  s.fehlende_beispiele = fehlende_beispiele(s.eintraege).size();
}


Daten schritt(const std::string& titel, const std::string& text, bool erledigt, const std::string& link) {
  Daten d;
  d.set("ueberschrift", erledigt ? "✔ " + titel : titel);
  d.set("text", text);
  d.set("erledigt", erledigt);
  // Starts as false for every step; seite_daten marks the current one once all steps exist.
  d.set("aktuell", false);
  d.set("link", link);
  return d;
}

// An audit without a usable date still gives a sentence: "letztes", or "letztes – fällig!" when
// overdue.
std::string audit_text(const AuditStatus& a) {
  if (!a.letztes) return "noch keines erfasst";
  std::string datum = deutsch(wert(*a.letztes, "datum"));
  std::string t = datum.empty() ? "letztes" : "letztes " + datum;
  if (a.ueberfaellig) t += " – fällig!";
  return t;
}

}  // namespace

// If gewaehlt is not in ROLLEN, no option is marked as chosen.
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

MandantSeite mandant_seite_laden(db::Verbindung& con, Datensatz m) {
  MandantSeite s;
  // The id has to be read before m is moved from on the next line.
  std::int64_t mid = datensatz_id(m);
  s.mandant = std::move(m);
  s.eintraege = mandant_eintraege(con, mid);
  s.aktive_avv = aktive_avv(con, mid);
  // Runs after the activities and contracts are loaded, because it reads both; likewise
  // tom_erfasst is set before the warning that depends on it.
  seite_pruefungen(s);
  s.tom_erfasst = tom_erfasst(con, mid);
  s.tom_warnung = tom_verweis_ohne_toms(s.mandant, s.eintraege, s.tom_erfasst);
  s.audit = audit_status(con, mid);
  return s;
}

MandantSeite mandant_seite_schreiben(db::Verbindung& con, Datensatz m) {
  MandantSeite s;
  const std::int64_t mid = datensatz_id(m);
  s.mandant = std::move(m);
  // Loaded before the activities are read, since the callback below passes this set to
  // luecken_eintrag for every row.
  s.aktive_avv = aktive_avv(con, mid);
  s.stamm_luecken = luecken_mandant(s.mandant);
  const Tag jetzt = heute();
  MandantSeite::Geschrieben g;
  // One flag per starter example. Flags only ever turn true, so two activities with the same name
  // count once.
  std::vector<bool> beispiel_da(STARTER.size());
  bool tom_verweis = false;
  // The table's size is known before its first row, so its text is
  // allocated once.
  const auto vorab = [&](size_t anzahl) { g.zeilen.reserve(anzahl * 1000); };
  // The callback replaces the vectors of the other path: nothing of e is kept beyond the call
  // except the text appended to g and the counters.
  verarbeitungen_geordnet(con, mid, [&](const Datensatz& e) {
    const std::vector<std::string> luecken = luecken_eintrag(s.mandant, e, &s.aktive_avv);
    ++g.anzahl;
    // Adds 1 when there are no gaps: activities with 0, 2 and 0 gaps give anzahl 3 and
    // vollstaendig 2.
    g.vollstaendig += luecken.empty();
    verarbeitung_zeile_schreiben(g.zeilen, e, luecken.size(), is_faellig(e, jetzt));
    offener_punkt_schreiben(g.offene, e, luecken);
    // Once one activity refers to the general TOMs the result stays true and the check is skipped
    // for the rest.
    tom_verweis = tom_verweis || verweist_auf_allgemeine_toms(e);
    const std::string& bezeichnung = wert(e, "bezeichnung");
    for (size_t i = 0; i < beispiel_da.size(); ++i)
      if (!beispiel_da[i] && bezeichnung == beispiel_bezeichnung(i)) beispiel_da[i] = true;
  }, vorab);
  s.fehlende_beispiele = static_cast<size_t>(std::count(beispiel_da.begin(), beispiel_da.end(), false));
  s.tom_erfasst = tom_erfasst(con, mid);
  s.tom_warnung = tom_verweis_warnung(tom_verweis, s.tom_erfasst);
  s.audit = audit_status(con, mid);
  // Setting this member is what tells mandant_seite_daten to use the written text instead of the
  // empty vectors.
  s.geschrieben = std::move(g);
  return s;
}

namespace {

// Everything of mandant.html but the two written parts.
Daten seite_daten(const MandantSeite& s, size_t anzahl, size_t vollstaendig) {
  const Datensatz& m = s.mandant;
  const std::string mid = wert(m, "id");
  const std::string& rolle = wert(m, "rolle");

  Daten d;
  d.set("titel", wert(m, "name"));
  d.set("mid", mid);
  for (const char* k : {"name", "rolle", "anschrift", "kontakt", "dsb", "vertreter"}) d.set(k, wert(m, k));
  d.set("rollen", rollen_liste(rolle));
  d.set("hat_eintraege", anzahl > 0);
  // With 5 activities, 3 of them complete, there are open points; with none at all, both flags are
  // false.
  d.set("hat_offene", anzahl > vollstaendig);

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
    // If step 1 is done and steps 2 and 3 are not, only step 2 becomes current. The value is
    // always present because schritt sets it.
    if (!aktuell_gesetzt && st.get("erledigt")->is_false()) {
      st.set("aktuell", true);
      aktuell_gesetzt = true;
    }
    schritt_liste.push_back(st);
  }
  d.set("schritte", schritt_liste);

  // The key is set in both cases, to the text or to false.
  if (s.tom_warnung) d.set("tom_warnung", *s.tom_warnung);
  else d.set("tom_warnung", false);

  d.set("stamm_fehlt", !stamm_ok);
  // Built even when nothing is missing; stamm_fehlt tells whether it applies.
  d.set("stamm_text", "Stammdaten unvollständig – es fehlen: " + verbinden_text(s.stamm_luecken, ", ") +
                          " (Art. 30 Abs. " + (rolle == "Auftragsverarbeiter" ? "2" : "1") + " lit. a).");

  d.set("starter", s.fehlende_beispiele > 0);
  d.set("starter_text", anzahl == 0 ? std::string("Typische Beispieleinträge anlegen")
                                    : "Weitere Beispieleinträge ergänzen (" +
                                          std::to_string(s.fehlende_beispiele) + ")");
  d.set("pruef_intervall", std::to_string(PRUEF_INTERVALL_TAGE));
  return d;
}

}  // namespace

Daten mandant_seite_daten(const MandantSeite& s, Seitenteile* teile) {
  // Activities: the table rows and the open points are written directly;
  // for the browser they are set in as parts, never copied through the
  // template engine.
  size_t anzahl = s.eintraege.size(), vollstaendig = 0;
  // Adds nothing for a page written on the fly, as luecken is empty there; the stored counts
  // replace both values below.
  for (const auto& l : s.luecken) vollstaendig += l.empty();
  std::string zeilen, offene;
  if (s.geschrieben) {
    anzahl = s.geschrieben->anzahl;
    vollstaendig = s.geschrieben->vollstaendig;
    zeilen = s.geschrieben->zeilen;
    offene = s.geschrieben->offene;
  } else {
    zeilen = verarbeitungen_zeilen(s);
    offene = offene_punkte_zeilen(s);
  }
  Daten d = seite_daten(s, anzahl, vollstaendig);
  // Each part's name must match its teil_marke, which holds its place in the data.
  if (teile) {
    teile->emplace_back("eintraege", std::move(zeilen));
    teile->emplace_back("offene", std::move(offene));
    d.set("eintraege", teil_marke("eintraege"));
    d.set("offene", teil_marke("offene"));
  } else {
    d.set("eintraege", zeilen);
    d.set("offene", offene);
  }
  return d;
}

// Takes the written text out of s instead of copying it, so s must not be used for rendering
// again. A page without written parts goes through the copying overload.
Daten mandant_seite_daten(MandantSeite&& s, Seitenteile& teile) {
  if (!s.geschrieben) return mandant_seite_daten(static_cast<const MandantSeite&>(s), &teile);
  MandantSeite::Geschrieben g = std::move(*s.geschrieben);
  // Moving from the optional's content leaves the optional itself set, so it is cleared
  // explicitly; otherwise s would still claim to hold written parts.
  s.geschrieben.reset();
  Daten d = seite_daten(s, g.anzahl, g.vollstaendig);
  teile.emplace_back("eintraege", std::move(g.zeilen));
  teile.emplace_back("offene", std::move(g.offene));
  d.set("eintraege", teil_marke("eintraege"));
  d.set("offene", teil_marke("offene"));
  return d;
}

Daten willkommen_daten() {
  Daten d;
  d.set("titel", PROGRAMMNAME);
  d.set("rollen", rollen_liste(ROLLEN.front()));
  return d;
}

}  // namespace taverdo
