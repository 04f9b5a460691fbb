// Processor-contract register: catalogue, reading, form rules and writers.
#include "annexes/avv.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "common/text.h"
#include "platform/zeit.h"

namespace taverdo {

// Keeps the processor contracts of a company and their links to activities, with one catalogue
// driving both the form and the SQL. Input goes through avv_formular, which normalises the values
// and reduces the submitted ids to permitted ones; the writers store what they are given without
// checking it again. Creating, changing and deleting a contract each commit at their end, so
// contract and links are stored together, along with whatever else the caller has pending on that
// connection. Only avv_verknuepfen leaves the commit to its caller.
const std::vector<std::string> AVV_STATUS = {"Aktiv", "Gekündigt"};

namespace {

// The last two parameters are both strings, so an example passed without the {} before it would
// silently become the hint. A mandatory field is marked through back() after it has been added.
Feld avv_feld(std::string key, std::string label, FeldArt kind, std::string hint = {},
              std::string beispiel = {}) {
  Feld f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.kind = kind;
  f.hint = std::move(hint);
  f.beispiel = std::move(beispiel);
  return f;
}

std::vector<Feld> avv_katalog() {
  using A = FeldArt;
  std::vector<Feld> k;
  k.push_back(avv_feld("dienstleister", "Dienstleister (Auftragsverarbeiter)", A::text, {},
                       "Muster IT-Service GmbH, Industriestraße 12, 4020 Linz"));
  k.back().required = true;
  k.push_back(avv_feld("leistung", "Leistung / Zweck", A::area, {},
                       "Wartung der Server und Arbeitsplätze inkl. Fernwartung; Hosting der Website"));
  k.push_back(avv_feld("vertrag_vom", "Vertrag vom", A::date,
                       "Datum der Unterzeichnung bzw. der Zustimmung zu den AV-Bedingungen des Anbieters"));
  k.push_back(
      avv_feld("ablage", "Ablageort des Vertrags", A::text, {},
               "\\\\server\\DSGVO\\AV-Verträge\\Muster_IT_2025.pdf bzw. Ordner „Datenschutz“, Register 3"));
  k.push_back(avv_feld("drittland", "Drittland / Garantien", A::area, {},
                       "Keine Übermittlung in Drittländer; bzw. USA – EU-U.S. Data Privacy Framework, "
                       "Standardvertragsklauseln (Art. 46 Abs. 2 lit. c DSGVO)"));
  k.push_back(
      avv_feld("naechste_pruefung", "Nächste Prüfung", A::date,
               "Z. B. jährlich sowie bei Änderung der Leistung oder neuen Unterauftragsverarbeitern"));
  k.push_back(avv_feld("status", "Status", A::select));
  // The first option is the default for a new contract. aktive_avv and avv_faellig compare with
  // the literal "Aktiv", so renaming it here means changing both, and the stored rows too.
  k.back().options = AVV_STATUS;
  k.push_back(avv_feld("notizen", "Notizen", A::area, {},
                       "Unterauftragsverarbeiter: Rechenzentrum XY (Wien); Kündigungsfrist 3 Monate"));
  return k;
}

std::vector<std::string> schluessel(const std::vector<Feld>& felder) {
  std::vector<std::string> r;
  for (const auto& f : felder) r.push_back(f.key);
  return r;
}

AvvVerarbeitung verarbeitung_aus(const db::Zeile& z) {
  // Filled by position: a query that feeds this must select id, nr and bezeichnung under exactly
  // these names.
  return {z.zahl("id"), z.text("nr"), z.text("bezeichnung")};
}

// A value of the repeated form field as an id: decimal digits only, and small
// enough for the column (longer numbers cannot name a stored row).
bool id_lesen(const std::string& s, std::int64_t& id) {
  // Eighteen digits give at most 999999999999999999, well below the 64-bit limit of about 9.2e18,
  // so the multiplication below cannot overflow. Leading zeros count towards the length.
  if (s.empty() || s.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Written only after every character has passed, so "12a" leaves the caller's id untouched.
  id = v;
  return true;
}

}  // namespace

const std::vector<Feld> AVV_FELDER = avv_katalog();
// Must stay below AVV_FELDER, and that below AVV_STATUS, because each is initialised from the one
// before it.
const std::vector<std::string> AVV_KEYS = schluessel(AVV_FELDER);

std::set<std::int64_t> aktive_avv(db::Verbindung& con, std::int64_t mid) {
  std::set<std::int64_t> ids;
  // An activity appears once however many active contracts cover it; one linked only to terminated
  // contracts is absent.
  for (const auto& z : con.abfragen("SELECT DISTINCT l.verarbeitung_id AS vid FROM avv_verarbeitung l "
                                    "JOIN avv a ON a.id = l.avv_id "
                                    "WHERE a.mandant_id = ? AND a.status = 'Aktiv'",
                                    {mid}))
    ids.insert(z.zahl("vid"));
  return ids;
}

std::vector<Datensatz> avv_liste(db::Verbindung& con, std::int64_t mid) {
  // Sorting by the status text puts "Aktiv" before "Gekündigt". NOCASE ignores case for ASCII
  // letters only, and id settles equal names.
  return datensaetze(con, "SELECT * FROM avv WHERE mandant_id = ? ORDER BY status, dienstleister COLLATE NOCASE, id",
                     {mid});
}

std::vector<AvvVerarbeitung> avv_verknuepft(db::Verbindung& con, std::int64_t avv_id) {
  std::vector<AvvVerarbeitung> r;
  // The cast makes numbers sort as text whatever type they were stored with, so "10" comes before
  // "2"; v.id settles equal numbers.
  for (const auto& z : con.abfragen("SELECT v.id, v.nr, v.bezeichnung FROM avv_verarbeitung l "
                                    "JOIN verarbeitung v ON v.id = l.verarbeitung_id WHERE l.avv_id = ? "
                                    "ORDER BY CAST(v.nr AS TEXT), v.id",
                                    {avv_id}))
    r.push_back(verarbeitung_aus(z));
  return r;
}

std::vector<AvvUebersicht> avv_uebersicht(db::Verbindung& con, std::int64_t mid) {
  // All links of the company at once, already in avv_verknuepft's order, so
  // that each contract's list keeps it when the rows are dealt out.
  std::map<std::int64_t, std::vector<AvvVerarbeitung>> links;
  // One query for all contracts replaces a call of avv_verknuepft for each. Its ORDER BY has to
  // stay the same as there, or the two views would list activities differently.
  for (const auto& z : con.abfragen("SELECT l.avv_id, v.id, v.nr, v.bezeichnung FROM avv_verarbeitung l "
                                    "JOIN avv a ON a.id = l.avv_id "
                                    "JOIN verarbeitung v ON v.id = l.verarbeitung_id WHERE a.mandant_id = ? "
                                    "ORDER BY CAST(v.nr AS TEXT), v.id",
                                    {mid}))
    links[z.zahl("avv_id")].push_back(verarbeitung_aus(z));
  std::vector<AvvUebersicht> r;
  for (auto& vertrag : avv_liste(con, mid)) {
    AvvUebersicht u;
    // A contract without links has no entry in the map and keeps an empty list.
    if (auto it = links.find(std::stoll(wert(vertrag, "id"))); it != links.end())
      u.verarbeitungen = std::move(it->second);
    // Must come after the lookup, which still reads the id from the record being moved away here.
    u.vertrag = std::move(vertrag);
    r.push_back(std::move(u));
  }
  return r;
}

bool avv_faellig(const Datensatz& a, const Tag& heute) {
  if (wert(a, "status") != "Aktiv") return false;
  auto datum = datum_lesen(wert(a, "naechste_pruefung"));
  // A review planned for today is not yet due: 2026-03-01 becomes due on 2026-03-02. An empty or
  // unreadable date is never due.
  return datum && *datum < heute;
}

bool avv_faellig(const Datensatz& a) { return avv_faellig(a, heute()); }

AvvFormular avv_formular(const Datensatz& eingabe, const std::vector<std::string>& auswahl,
                         const std::set<std::int64_t>& verarbeitungen) {
  AvvFormular f;
  for (const auto& key : AVV_KEYS) f.werte[key] = trim(wert(eingabe, key));
  for (const auto& feld : AVV_FELDER) {
    std::string& w = f.werte[feld.key];
    // The same rule as katalog_formular, so a missing status silently becomes "Aktiv".
    if (feld.kind == FeldArt::select && !feld.options.empty() &&
        std::find(feld.options.begin(), feld.options.end(), w) == feld.options.end())
      w = feld.options.front();
    if (feld.kind == FeldArt::date && !w.empty() && !ist_datum(w))
      f.fehler.push_back("Ungültiges Datum bei „" + feld.label + "“.");
    if (feld.required && w.empty()) f.fehler.push_back("Bitte „" + feld.label + "“ angeben.");
  }
  // The set removes repeats and sorts the ids.
  std::set<std::int64_t> ids;
  for (const auto& s : auswahl) {
    std::int64_t id = 0;
    // Malformed ids and ids outside verarbeitungen are dropped without a message: "7", "3", "7",
    // "x", "99" with 3 and 7 permitted gives 3, 7.
    if (id_lesen(s, id) && verarbeitungen.count(id)) ids.insert(id);
  }
  f.auswahl.assign(ids.begin(), ids.end());
  return f;
}

void avv_verknuepfen(db::Verbindung& con, std::int64_t avv_id, const std::vector<std::int64_t>& ids) {
  // The given list replaces the old links entirely, so an empty one leaves the contract with none.
  con.ausfuehren("DELETE FROM avv_verarbeitung WHERE avv_id = ?", {avv_id});
  // OR IGNORE: a caller's list with a repeated id still gives one link.
  for (auto vid : ids)
    con.ausfuehren("INSERT OR IGNORE INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                   {avv_id, vid});
}

std::int64_t avv_anlegen(db::Verbindung& con, std::int64_t mid, const Datensatz& werte,
                         const std::vector<std::int64_t>& auswahl, const std::string& autor) {
  const std::string jetzt = now_iso();
  std::string spalten = "mandant_id", fragen = "?";
  std::vector<db::Param> p{mid};
  for (const auto& key : AVV_KEYS) {
    spalten += ", " + key;
    fragen += ", ?";
    p.emplace_back(wert(werte, key));
  }
  // The four stamps come after the fields because their columns end the list in the statement
  // below; with eight fields, 13 values are bound.
  p.insert(p.end(), {jetzt, autor, jetzt, autor});
  con.ausfuehren("INSERT INTO avv (" + spalten + ", created, benutzer, updated, updated_von) VALUES (" +
                     fragen + ", ?, ?, ?, ?)",
                 p);
  // Read before the links are written, because their inserts can change the connection's last id.
  const std::int64_t id = con.letzte_id();
  avv_verknuepfen(con, id, auswahl);
  con.commit();
  return id;
}

void avv_aendern(db::Verbindung& con, std::int64_t avv_id, const Datensatz& werte,
                 const std::vector<std::int64_t>& auswahl, const std::string& autor) {
  std::string setzen;
  std::vector<db::Param> p;
  for (const auto& key : AVV_KEYS) {
    // The trailing comma is always right, since updated follows the last field.
    setzen += key + " = ?, ";
    p.emplace_back(wert(werte, key));
  }
  p.insert(p.end(), {now_iso(), autor, avv_id});
  // Anything but one changed row means the contract does not exist. Throwing here, before the
  // links are touched, keeps links from being written for a missing contract; nothing has been
  // committed at that point.
  if (con.ausfuehren("UPDATE avv SET " + setzen + "updated = ?, updated_von = ? WHERE id = ?", p) != 1)
    throw std::logic_error("avv_aendern: kein AV-Vertrag " + std::to_string(avv_id));
  avv_verknuepfen(con, avv_id, auswahl);
  con.commit();
}

void avv_entfernen(db::Verbindung& con, std::int64_t avv_id) {
  // Links go first so that none refers to a contract already deleted. With an unknown id both
  // statements match nothing, and no error is raised.
  con.ausfuehren("DELETE FROM avv_verarbeitung WHERE avv_id = ?", {avv_id});
  con.ausfuehren("DELETE FROM avv WHERE id = ?", {avv_id});
  con.commit();
}

}  // namespace taverdo
