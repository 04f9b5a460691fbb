// Routes of the import: the upload form, the preview (after the upload and
// after a changed sheet or column choice), the confirmed import and the
// cancel. Open to every signed-in user, as creating activities is.
#include "import/routen.h"

#include <algorithm>

#include "annexes/avv.h"
#include "common/text.h"
#include "import/ablage.h"
#include "import/datei.h"
#include "import/grenzen.h"
#include "import/plan.h"
#include "import/tor.h"
#include "import/upload.h"
#include "import/vorschau.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "register/verarbeitung.h"
#include "server/anfrage.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

const char* const ABGELAUFEN =
    "Die Vorschau ist abgelaufen oder gehört zu einer anderen Anmeldung; es wurde nichts gespeichert. Bitte "
    "die Datei erneut hochladen.";

std::string mandant_pfad(std::int64_t mid) { return "/mandant/" + std::to_string(mid); }

std::optional<size_t> zahl(const std::string& s) {
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<size_t>(std::stoul(s));
}

// The sheet and the column assignments sent with the preview form. The
// assignments count only for the sheet they were shown for.
struct Wahl {
  std::optional<size_t> blatt;
  bool spalten_gelten = false;
};

Wahl wahl_lesen(const Anfrage& a) {
  Wahl w;
  w.blatt = zahl(a.form("blatt"));
  auto gezeigt = zahl(a.form("blatt_gezeigt"));
  w.spalten_gelten = a.hat_form("blatt_gezeigt") && gezeigt == w.blatt;
  return w;
}

void spalten_anwenden(const Anfrage& a, Kopf& k) {
  for (auto& sp : k.spalten) {
    const std::string name = "spalte_" + std::to_string(sp.index);
    if (!a.hat_form(name)) continue;
    std::string ziel = a.form(name);
    if (ziel == NOTIZEN_MIT_UEBERSCHRIFT || ziel == NICHT_UEBERNEHMEN || feld(ziel)) sp.ziel = ziel;
  }
}

// The plan of the upload for company m as the register stands now. The
// cells of the data rows are freed on the way: after the plan only the
// header row is shown.
ImportPlan planen(db::Verbindung& con, const Datensatz& m, ImportQuelle& q) {
  const std::int64_t mid = datensatz_id(m);
  return import_planen_leerend(q.tabelle, q.kopf, q.csv, m, mandant_eintraege(con, mid), aktive_avv(con, mid));
}

// GET /mandant/{mid}/import: the upload form.
void import_formular(Anfrage& a) {
  Datensatz m = get_mandant(a.db(), a.id("mid"));
  seite(a, "import.html", import_formular_daten(m, {}));
}

// The preview of an upload, read with the sheet and columns of the request.
void vorschau_zeigen(Anfrage& a, const Datensatz& m, const std::string& token, const ImportUpload& u, const Wahl& w,
                     const std::string& meldung = {}) {
  ImportQuelle q;
  try {
    import_lesen(u.bytes, w.blatt, q);
  } catch (const ImportFehler& f) {
    // A chosen sheet without a header row: the preview offers the others.
    if (q.blaetter.empty()) return seite(a, "import.html", import_formular_daten(m, f.meldung));
    return seite(a, "import_vorschau.html", vorschau_daten(m, token, u.dateiname, q, nullptr, f.meldung));
  }
  if (w.spalten_gelten) spalten_anwenden(a, q.kopf);
  try {
    ImportPlan p = planen(a.db(), m, q);
    seite(a, "import_vorschau.html", vorschau_daten(m, token, u.dateiname, q, &p, meldung));
  } catch (const ImportFehler& f) {
    seite(a, "import.html", import_formular_daten(m, f.meldung));
  }
}

// POST /mandant/{mid}/import: the uploaded file (multipart, field "datei").
void import_hochladen(Anfrage& a) {
  // Nobody waits for the answer of a request that gave up at the gate.
  ImportTor tor;
  if (!tor.offen()) return;
  Datensatz m = get_mandant(a.db(), a.id("mid"));
  auto datei = hochgeladene_datei(a, "datei");
  if (!datei) return seite(a, "import.html", import_formular_daten(m, "Bitte eine Datei auswählen."));
  if (datei->inhalt.size() > IMPORT_DATEI_MAX)
    return seite(a, "import.html", import_formular_daten(m, import_zu_gross_meldung()));
  // Read once before keeping it, so a refused file is never kept. What
  // was read is dropped before the preview reads it again.
  size_t blatt = 0;
  try {
    ImportQuelle q;
    import_lesen(datei->inhalt, std::nullopt, q);
    planen(a.db(), m, q);
    blatt = q.blatt;
  } catch (const ImportFehler& f) {
    return seite(a, "import.html", import_formular_daten(m, f.meldung));
  }
  ImportUpload u{aktueller_benutzer(), a.db().pfad(), datensatz_id(m), datei->name, std::move(datei->inhalt)};
  auto token = ablage_speichern(u);
  if (!token)
    return seite(a, "import.html",
                 import_formular_daten(m, "Gerade warten zu viele Importe auf ihre Bestätigung. Bitte in einigen "
                                          "Minuten erneut versuchen."));
  vorschau_zeigen(a, m, *token, u, Wahl{blatt, false});
}

// POST /mandant/{mid}/import/vorschau: the preview with another sheet or
// other column assignments.
void import_vorschau(Anfrage& a) {
  // Nobody waits for the answer of a request that gave up at the gate.
  ImportTor tor;
  if (!tor.offen()) return;
  Datensatz m = get_mandant(a.db(), a.id("mid"));
  const std::string token = a.form("token");
  auto u = ablage_holen(token, aktueller_benutzer(), a.db().pfad(), datensatz_id(m));
  if (!u) return seite(a, "import.html", import_formular_daten(m, ABGELAUFEN));
  vorschau_zeigen(a, m, token, *u, wahl_lesen(a));
}

// POST /mandant/{mid}/import/bestaetigen: the import in one transaction,
// exactly as the preview showed it; then the company page with the counts.
void import_bestaetigen(Anfrage& a) {
  // Nobody waits for the answer of a request that gave up at the gate.
  ImportTor tor;
  if (!tor.offen()) return;
  auto& con = a.db();
  Datensatz m = get_mandant(con, a.id("mid"));
  const std::int64_t mid = datensatz_id(m);
  const std::string token = a.form("token");
  const std::string benutzer = aktueller_benutzer();
  auto u = ablage_holen(token, benutzer, con.pfad(), mid);
  if (!u) return seite(a, "import.html", import_formular_daten(m, ABGELAUFEN));
  Wahl w = wahl_lesen(a);
  ImportQuelle q;
  try {
    import_lesen(u->bytes, w.blatt, q);
  } catch (const ImportFehler&) {
    return vorschau_zeigen(a, m, token, *u, w);
  }
  if (w.spalten_gelten) spalten_anwenden(a, q.kopf);
  // The plan is made inside the write transaction, so no other save slips
  // in between reading the register and writing the import.
  con.transaktion_beginnen();
  ImportPlan p;
  try {
    p = planen(con, m, q);
  } catch (const ImportFehler& f) {
    con.rollback();
    return seite(a, "import.html", import_formular_daten(m, f.meldung));
  }
  if (p.fingerabdruck != a.form("plan")) {
    con.rollback();
    return vorschau_zeigen(a, m, token, *u, w,
                           "Das Verzeichnis hat sich seit der Vorschau geändert; es wurde nichts gespeichert. Bitte "
                           "die aktuelle Vorschau prüfen und erneut bestätigen.");
  }
  // Rows that cannot be stored are never dropped silently: the import of
  // the others needs the preview's explicit choice.
  if (p.uebersprungen > 0 && a.form("ohne_fehlerhafte") != "1") {
    con.rollback();
    return vorschau_zeigen(
        a, m, token, *u, w,
        "Die Datei hat Zeilen, die nicht gespeichert werden können; es wurde nichts gespeichert. "
        "Bitte die Datei berichtigen oder ausdrücklich nur die übrigen Zeilen importieren.");
  }
  // All new and changed activities in this one transaction.
  import_schreiben(con, mid, p);
  con.commit();
  ablage_entfernen(token, benutzer);
  umleiten(a, mandant_pfad(mid) + "?importiert=" + std::to_string(p.neu) + "&aktualisiert=" +
                  std::to_string(p.aktualisiert) + "&unveraendert=" + std::to_string(p.unveraendert) +
                  (p.uebersprungen ? "&uebersprungen=" + std::to_string(p.uebersprungen) : std::string()));
}

// POST /mandant/{mid}/import/abbrechen: drops the upload.
void import_abbrechen(Anfrage& a) {
  Datensatz m = get_mandant(a.db(), a.id("mid"));
  ablage_entfernen(a.form("token"), aktueller_benutzer());
  umleiten(a, mandant_pfad(datensatz_id(m)));
}

}  // namespace

void import_routen(Router& r) {
  r.get("/mandant/{mid:int}/import", "import", import_formular);
  r.post("/mandant/{mid:int}/import", "import_hochladen", import_hochladen);
  r.post("/mandant/{mid:int}/import/vorschau", "import_vorschau", import_vorschau);
  r.post("/mandant/{mid:int}/import/bestaetigen", "import_bestaetigen", import_bestaetigen);
  r.post("/mandant/{mid:int}/import/abbrechen", "import_abbrechen", import_abbrechen);
}

}  // namespace taverdo
