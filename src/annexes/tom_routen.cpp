// Routes of the TOM annex: the page /toms, on which the company's measures
// are ticked and completed, and the bulk reference that points activities
// without own TOM entry at this annex.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "annexes/routen.h"
#include "annexes/tom.h"
#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "register/historie.h"
#include "register/mandant.h"
#include "register/tom_verweis.h"
#include "register/verarbeitung.h"
#include "server/anfrage.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

constexpr const char* AKTION_TOM_VERWEIS = "Verweis auf allgemeine TOMs gesetzt";

// Activities without TOM entry: only blanks are stripped, so a tab or a line
// break counts as content (SQLite's trim removes blanks only). Any status.
constexpr const char* OHNE_TOMS = "FROM verarbeitung WHERE mandant_id = ? AND trim(toms) = ''";

std::int64_t anzahl_ohne_toms(db::Verbindung& con, std::int64_t mid) {
  auto z = con.eine(std::string("SELECT count(*) AS n ") + OHNE_TOMS, {mid});
  return z ? z->zahl("n") : 0;
}

// The submitted selection and free texts.
TomDaten formular_lesen(const Anfrage& a) {
  TomDaten t;
  for (auto& m : a.form_liste("massnahme"))
    if (ist_tom_massnahme(m)) t.auswahl.push_back(std::move(m));
  for (const auto& k : TOM_KATALOG) t.ergaenzung[k.key] = trim(a.form("erg_" + k.key));
  return t;
}

// Stores the submitted document (replacing any earlier one) and, when asked,
// the bulk reference; commits both together. Returns the message.
std::string speichern(Anfrage& a, db::Verbindung& con, std::int64_t mid, const TomDaten& form) {
  const auto& auswahl = form.auswahl;
  const auto& ergaenzung = form.ergaenzung;
  std::string jetzt = now_iso();
  con.ausfuehren(
      "INSERT INTO tom (mandant_id, daten, updated, benutzer) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (mandant_id) DO UPDATE SET daten = excluded.daten, updated = excluded.updated, "
      "benutzer = excluded.benutzer",
      {mid, tom_dokument(auswahl, ergaenzung), jetzt, aktueller_benutzer()});
  std::string meldung = "TOMs gespeichert.";

  if (!a.form("verweisen").empty()) {
    auto ohne = con.abfragen(std::string("SELECT id ") + OHNE_TOMS + " ORDER BY id", {mid});
    for (const auto& z : ohne) {
      std::int64_t vid = z.zahl("id");
      con.ausfuehren("UPDATE verarbeitung SET toms = ?, updated = ? WHERE id = ?", {TOM_VERWEIS, jetzt, vid});
      log_change(con, vid, mid, AKTION_TOM_VERWEIS);
    }
    if (!ohne.empty())
      meldung += " Bei " + std::to_string(ohne.size()) +
                 " Verarbeitung(en) ohne TOM-Angabe wurde auf die allgemeinen TOMs verwiesen.";
  }
  con.commit();
  return meldung;
}

const char* const TOM_UNLESBAR =
    "Die gespeicherten Maßnahmen konnten nicht gelesen werden (die gespeicherten Daten sind beschädigt). "
    "Die Seite zeigt deshalb nichts angehakt; beim nächsten Speichern werden sie durch die hier gewählten "
    "ersetzt.";

// The data of tom.html.
Daten seiten_daten(const Datensatz& m, const TomDaten& t, const std::string& meldung, std::int64_t ohne,
                   const std::string& fehler = {}) {
  std::set<std::string> gewaehlt(t.auswahl.begin(), t.auswahl.end());
  Daten kategorien{Daten::type::list};
  for (const auto& k : TOM_KATALOG) {
    Daten massnahmen{Daten::type::list};
    for (const auto& text : k.massnahmen) {
      Daten md;
      md.set("text", text);
      md.set("an", gewaehlt.count(text) > 0);
      massnahmen.push_back(md);
    }
    auto it = t.ergaenzung.find(k.key);
    Daten kd;
    kd.set("key", k.key);
    kd.set("titel", k.titel);
    kd.set("massnahmen", massnahmen);
    kd.set("ergaenzung", it == t.ergaenzung.end() ? std::string() : it->second);
    kategorien.push_back(kd);
  }

  Daten d;
  d.set("titel", "TOMs");
  d.set("name", wert(m, "name"));
  d.set("verweis", TOM_VERWEIS);
  d.set("kategorien", kategorien);
  d.set("meldung", meldung);
  d.set("hat_meldung", !meldung.empty());
  d.set("fehler", fehler);
  d.set("hat_fehler", !fehler.empty());
  d.set("unlesbar", TOM_UNLESBAR);
  d.set("hat_unlesbar", t.unlesbar);
  std::string zeit = zeit_anzeige(t.updated);
  d.set("gespeichert", zeit);
  d.set("hat_gespeichert", !zeit.empty());
  d.set("benutzer", t.benutzer);
  d.set("hat_benutzer", !t.benutzer.empty());
  d.set("ohne_toms", std::to_string(ohne));
  d.set("hat_ohne_toms", ohne > 0);
  return d;
}

// GET and POST /toms: the company's TOM page; a POST saves first and
// answers with the page itself.
void tom_seite(Anfrage& a) {
  auto& con = a.db();
  auto m = das_unternehmen(con);
  if (!m) return umleiten(a, "/");
  std::int64_t mid = datensatz_id(*m);
  std::string meldung;
  if (a.req.method == "POST") {
    TomDaten form = formular_lesen(a);
    try {
      meldung = speichern(a, con, mid, form);
    } catch (const db::Fehler& e) {
      // The page again with what was ticked and typed, not the stored state.
      std::string fehler = speicherfehler(a, e);
      TomDaten alt = tom_laden(con, mid);
      form.updated = alt.updated;
      form.benutzer = alt.benutzer;
      seite(a, "tom.html", seiten_daten(*m, form, "", anzahl_ohne_toms(con, mid), fehler), SPEICHERFEHLER_STATUS);
      return;
    }
  }
  seite(a, "tom.html", seiten_daten(*m, tom_laden(con, mid), meldung, anzahl_ohne_toms(con, mid)));
}

}  // namespace

void tom_routen(Router& r) {
  r.get("/toms", "tom_seite", tom_seite);
  r.post("/toms", "tom_seite", tom_seite);
}

}  // namespace taverdo
