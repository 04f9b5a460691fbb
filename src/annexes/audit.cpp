// Audit log: the catalogue, reading and writing audits, the form rule, the
// due-date computation and marking activities as reviewed by an audit.
#include "annexes/audit.h"

#include <algorithm>

#include "common/text.h"
#include "platform/zeit.h"
#include "register/historie.h"
#include "register/verarbeitung.h"

namespace taverdo {

// Describes the audit fields in one catalogue and derives the rest from it: the form rule checks
// input field by field, and the writers build their column lists from the same keys, so a new key
// needs a column of that name in the audit table. Reading sorts by the parsed day, and the status
// computation depends on that order because it takes the first entry as the latest audit. The
// writers leave the commit to the caller, so that an audit, its review marks and their history
// entries can share one transaction.
const std::vector<std::string> AUDIT_ARTEN = {
    "Jährliche Überprüfung (intern)",
    "Internes Audit",
    "Externes Audit",
    "Prüfung durch Datenschutzbeauftragten",
    "Prüfung durch die Datenschutzbehörde",
    "Sonstige Prüfung",
};

// The middle entry reuses the header's constant because audit_status_aus compares stored results
// with it character for character; a retyped copy with another dash would leave open measures
// uncounted.
const std::vector<std::string> AUDIT_ERGEBNISSE = {
    "Ohne Feststellungen",
    AUDIT_MASSNAHMEN_OFFEN,
    "Feststellungen – Maßnahmen erledigt",
};

namespace {

Feld feld(std::string key, std::string label, FeldArt kind, bool pflicht = false, std::string beispiel = {}) {
  Feld f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.kind = kind;
  f.required = pflicht;
  f.beispiel = std::move(beispiel);
  return f;
}

std::vector<Feld> audit_katalog() {
  using A = FeldArt;
  std::vector<Feld> k;
  k.push_back(feld("datum", "Datum des Audits", A::date, true));
  k.push_back(feld("art", "Art", A::select));
  k.back().options = AUDIT_ARTEN;
  k.push_back(feld("pruefer", "Durchgeführt von", A::text, true,
                   "Maria Huber (Datenschutzkoordination) bzw. Name des externen Prüfers"));
  k.push_back(feld(
      "umfang", "Umfang / geprüfte Bereiche", A::area, false,
      "Verzeichnis von Verarbeitungstätigkeiten, TOMs, AV-Verträge, Löschfristen, Informationspflichten"));
  k.push_back(feld("ergebnis", "Ergebnis", A::select));
  k.back().options = AUDIT_ERGEBNISSE;
  k.push_back(feld("feststellungen", "Feststellungen", A::area, false,
                   "AV-Vertrag mit Hosting-Anbieter fehlt; Löschfrist Bewerberdaten nicht umgesetzt"));
  k.push_back(
      feld("massnahmen", "Maßnahmen (wer, bis wann)", A::area, false,
           "AV-Vertrag beim Hosting-Anbieter anfordern (M. Huber, bis 30.11.); Bewerberdaten nach 6 Monaten "
           "löschen (Personal, laufend)"));
  // No status rule reads this date: an audit counts as open by its result alone, even when this
  // day has passed.
  k.push_back(feld("erledigt_bis", "Maßnahmen erledigt bis", A::date));
  k.push_back(feld("naechstes", "Nächstes Audit geplant", A::date));
  k.push_back(feld("bericht", "Ablageort Bericht / Nachweise", A::text, false,
                   R"(\\server\DSGVO\Audits\2026_Audit.pdf bzw. Ordner „Datenschutz“, Register 4)"));
  return k;
}

std::vector<std::string> schluessel(const std::vector<Feld>& felder) {
  std::vector<std::string> r;
  for (const auto& f : felder) r.push_back(f.key);
  return r;
}

}  // namespace

// Objects in one source file are initialised in the order of their definitions, so this must stay
// below the two option lists it reads and above AUDIT_KEYS, which reads it.
const std::vector<Feld> AUDIT_FELDER = audit_katalog();
const std::vector<std::string> AUDIT_KEYS = schluessel(AUDIT_FELDER);

std::vector<Datensatz> audits(db::Verbindung& con, std::int64_t mid) {
  // The descending id matters although the rows are sorted again: the stable sort keeps it for
  // audits of the same day.
  std::vector<Datensatz> r = datensaetze(con, "SELECT * FROM audit WHERE mandant_id = ? ORDER BY id DESC", {mid});
  // By the day the date denotes, not by its text: 2026-W03-2 and 20260113
  // are the same day as 2026-01-13. Texts that are no date come last.
  struct Schluessel {
    bool gueltig;
    long long tag;
    std::string text;
  };
  // Pairing each key with a row index lets every date be parsed once and keeps whole records from
  // being moved during the sort.
  std::vector<std::pair<Schluessel, size_t>> reihe;
  reihe.reserve(r.size());
  for (size_t i = 0; i < r.size(); ++i) {
    const std::string& d = wert(r[i], "datum");
    auto t = datum_lesen(d);
    // The 0 for an unreadable date is never compared, since the comparator looks at tag only when
    // both dates are valid.
    reihe.push_back({{t.has_value(), t ? tage_seit_epoche(*t) : 0, d}, i});
  }
  std::stable_sort(reihe.begin(), reihe.end(), [](const auto& x, const auto& y) {
    const Schluessel& a = x.first;
    const Schluessel& b = y.first;
    if (a.gueltig != b.gueltig) return a.gueltig;
    if (a.gueltig) return a.tag > b.tag;
    // Descending text puts rows with an empty date at the very end.
    return a.text > b.text;
  });
  std::vector<Datensatz> sortiert;
  sortiert.reserve(r.size());
  // Each index occurs exactly once, so no record is moved out twice; r must not be read after this
  // loop.
  for (auto& [schluessel, i] : reihe) sortiert.push_back(std::move(r[i]));
  return sortiert;
}

std::optional<Datensatz> audit_laden(db::Verbindung& con, std::int64_t aid) {
  return datensatz(con, "SELECT * FROM audit WHERE id = ?", {aid});
}

// Expects the order of audits(). Open measures are collected from the whole list, while the due
// date depends on the first entry alone.
AuditStatus audit_status_aus(const std::vector<Datensatz>& liste, const Tag& heute) {
  AuditStatus s;
  for (const auto& a : liste)
    if (wert(a, "ergebnis") == AUDIT_MASSNAHMEN_OFFEN) s.offen.push_back(a);
  if (liste.empty()) return s;  // no audit: overdue
  // If no audit has a readable date, this is one without a valid day, and the due date then exists
  // only if naechstes supplies it.
  s.letztes = liste.front();
  const std::string& naechstes = wert(*s.letztes, "naechstes");
  if (!naechstes.empty()) {
    // An invalid planned date does not fall back to the audit date.
    s.faellig_am = datum_lesen(naechstes);
  } else if (auto d = datum_lesen(wert(*s.letztes, "datum"))) {
    // Adds days, not a calendar year: 2026-01-13 gives 2027-01-13, but 2028-01-13 gives 2029-01-12
    // because a leap day lies between.
    s.faellig_am = tag_aus_tagen(tage_seit_epoche(*d) + AUDIT_INTERVALL_TAGE);
  }
  // An audit due today is not yet overdue, and without a due date the result is false.
  s.ueberfaellig = s.faellig_am && *s.faellig_am < heute;
  return s;
}

AuditStatus audit_status(db::Verbindung& con, std::int64_t mid) {
  return audit_status_aus(audits(con, mid), heute());
}

FormularErgebnis katalog_formular(const std::vector<Feld>& felder,
                                  const std::function<std::string(const std::string&)>& wert_von) {
  FormularErgebnis r;
  for (const auto& f : felder) {
    // Trimming comes first so that a required field holding only spaces counts as empty below.
    std::string w = trim(wert_von(f.key));
    // An unknown or missing choice is replaced without a message, so saving an old record whose
    // option has left the catalogue changes that value.
    if (f.kind == FeldArt::select && !f.options.empty() &&
        std::find(f.options.begin(), f.options.end(), w) == f.options.end())
      w = f.options.front();
    // An empty date passes here and is caught only by the required check, so one field never
    // yields both messages.
    if (f.kind == FeldArt::date && !w.empty() && !ist_datum(w))
      r.fehler.push_back("Ungültiges Datum bei „" + f.label + "“.");
    if (f.required && w.empty()) r.fehler.push_back("Bitte „" + f.label + "“ angeben.");
    // The value is kept even when it failed a check, so the form can be shown again with what was
    // entered.
    r.werte[f.key] = std::move(w);
  }
  return r;
}

FormularErgebnis audit_formular(const std::function<std::string(const std::string&)>& wert_von) {
  return katalog_formular(AUDIT_FELDER, wert_von);
}

std::int64_t audit_anlegen(db::Verbindung& con, std::int64_t mid, const Datensatz& werte) {
  // The column list comes from the catalogue's constant keys only.
  std::string spalten = "mandant_id, created, benutzer, updated, updated_von", fragen = "?, ?, ?, ?, ?";
  // Taken once, so created and updated are identical on a new row.
  const std::string jetzt = now_iso(), wer = aktueller_benutzer();
  // These five values must match the order of the fixed columns above; the loop then extends
  // columns, placeholders and values in step, giving 15 of each with ten fields.
  std::vector<db::Param> p{mid, jetzt, wer, jetzt, wer};
  for (const auto& key : AUDIT_KEYS) {
    spalten += ", " + key;
    fragen += ", ?";
    p.emplace_back(wert(werte, key));
  }
  con.ausfuehren("INSERT INTO audit (" + spalten + ") VALUES (" + fragen + ")", p);
  // Has to follow the insert directly, as a further insert on this connection would change the id
  // returned.
  return con.letzte_id();
}

void audit_aendern(db::Verbindung& con, std::int64_t aid, const Datensatz& werte) {
  std::string zuweisungen = "updated = ?, updated_von = ?";
  std::vector<db::Param> p{now_iso(), aktueller_benutzer()};
  for (const auto& key : AUDIT_KEYS) {
    zuweisungen += ", " + key + " = ?";
    p.emplace_back(wert(werte, key));
  }
  // The id goes last because its placeholder stands in the WHERE clause, after all assignments.
  p.emplace_back(aid);
  con.ausfuehren("UPDATE audit SET " + zuweisungen + " WHERE id = ?", p);
}

void audit_entfernen(db::Verbindung& con, std::int64_t aid) {
  con.ausfuehren("DELETE FROM audit WHERE id = ?", {aid});
}

std::string audit_aktion(const std::string& datum) { return "im Audit vom " + deutsch(datum) + " geprüft"; }

int alle_als_geprueft(db::Verbindung& con, std::int64_t mid, const std::string& datum) {
  const std::string aktion = audit_aktion(datum);
  int anzahl = 0;
  for (const auto& z :
       con.abfragen("SELECT id FROM verarbeitung WHERE mandant_id = ? AND status != ? ORDER BY id",
                    {mid, "Archiviert"})) {
    const std::int64_t vid = z.zahl("id");
    // Changes only the review date and the change stamp; the matching history entry follows in the
    // same pass, so both depend on the caller's one commit.
    con.ausfuehren("UPDATE verarbeitung SET letzte_pruefung = ?, updated = ? WHERE id = ?",
                   {datum, now_iso(), vid});
    log_change(con, vid, mid, aktion);
    ++anzahl;
  }
  return anzahl;
}

}  // namespace taverdo
