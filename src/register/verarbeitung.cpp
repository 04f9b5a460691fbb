// Processing activities: loading, saving with history, running numbers,
// author name, form data and validation.
#include "register/verarbeitung.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "common/datum.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "platform/zeit.h"
#include "register/historie.h"
#include "register/katalog.h"
#include "server/rahmen.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

// An empty string is refused, so a bare "V-" does not count as a number.
bool nur_ziffern(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// a < b for digit strings without leading zeros ("" stands for zero).
bool kleiner(const std::string& a, const std::string& b) {
  // Without leading zeros the longer string is the larger number: "99" is below "100" by length
  // alone, although a plain text comparison would say the opposite. At equal length, text order
  // and numeric order agree.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The digit string plus one, however long it is.
std::string plus_eins(std::string ziffern) {
  // Works from the last digit to the left: a 9 becomes 0 and carries on, the first other digit is
  // raised and ends the loop, so "199" gives "200". No integer type is involved, so nothing can
  // overflow.
  for (size_t i = ziffern.size(); i-- > 0;) {
    if (ziffern[i] != '9') {
      ++ziffern[i];
      return ziffern;
    }
    ziffern[i] = '0';
  }
  // Reached only when every digit was a 9: "999" has become "000" and turns into "1000".
  return "1" + ziffern;
}

}  // namespace

Datensatz get_verarbeitung(std::int64_t vid) {
  auto z = datensatz(get_db(), "SELECT * FROM verarbeitung WHERE id = ?", {static_cast<long long>(vid)});
  if (!z) nicht_gefunden();
  return std::move(*z);
}

// Inserts without vid, updates with it, and adds the history entry on the same connection. It does
// not commit; that is left to the caller, so row and history entry can be stored together.
std::int64_t verarbeitung_schreiben(db::Verbindung& db, std::int64_t mid, const Datensatz& data,
                                    std::optional<std::int64_t> vid) {
  const std::string jetzt = now_iso();
  std::vector<db::Param> params;
  std::int64_t id = 0;
  if (!vid) {
    // Columns, placeholders and parameters grow in the same loop over FIELD_KEYS, which keeps
    // their order aligned. Only the key names enter the SQL text; the values are bound.
    std::string spalten = "mandant_id", fragen = "?";
    params.emplace_back(static_cast<long long>(mid));
    for (const auto& key : FIELD_KEYS) {
      spalten += ", " + key;
      fragen += ", ?";
      params.emplace_back(wert(data, key));
    }
    params.emplace_back(jetzt);
    db.ausfuehren("INSERT INTO verarbeitung (" + spalten + ", updated) VALUES (" + fragen + ", ?)", params);
    // Read before log_change, because a further insert on this connection would replace the last
    // id.
    id = db.letzte_id();
    log_change(db, id, mid, AKTION_ANGELEGT);
  } else {
    std::string setzen;
    for (const auto& key : FIELD_KEYS) {
      setzen += key + " = ?, ";
      params.emplace_back(wert(data, key));
    }
    params.emplace_back(jetzt);
    params.emplace_back(static_cast<long long>(*vid));
    // A vid without a row changes nothing and throws here, before a history entry is written for
    // it.
    if (db.ausfuehren("UPDATE verarbeitung SET " + setzen + "updated = ? WHERE id = ?", params) != 1)
      throw std::logic_error("save_verarbeitung: keine Verarbeitung " + std::to_string(*vid));
    id = *vid;
    log_change(db, id, mid, AKTION_GEAENDERT);
  }
  return id;
}

// The commit also ends a transaction the caller has opened, as the starter route does. If writing
// throws, the commit is not reached.
std::int64_t save_verarbeitung(db::Verbindung& db, std::int64_t mid, const Datensatz& data,
                               std::optional<std::int64_t> vid) {
  std::int64_t id = verarbeitung_schreiben(db, mid, data, vid);
  db.commit();
  return id;
}

// Entries of any other form are ignored: from "V-007", " V-12 " and "V-3a" the highest is 12, and
// the result is "V-013". An empty list gives "V-001".
std::string naechste_nummer(const std::vector<std::string>& nummern) {
  std::string hoechste;  // digits without leading zeros
  for (const auto& nr : nummern) {
    std::string t = trim(nr);
    if (!beginnt_mit(t, "V-")) continue;
    std::string_view ziffern = std::string_view(t).substr(2);
    if (!nur_ziffern(ziffern)) continue;
    auto erste = ziffern.find_first_not_of('0');
    // "V-000" leaves the empty string, which stands for zero and never replaces hoechste.
    std::string zahl = erste == std::string_view::npos ? "" : std::string(ziffern.substr(erste));
    if (kleiner(hoechste, zahl)) hoechste = zahl;
  }
  std::string neu = plus_eins(hoechste.empty() ? "0" : hoechste);
  // Pads to three digits but never cuts, so "V-999" is followed by "V-1000".
  if (neu.size() < 3) neu.insert(0, 3 - neu.size(), '0');
  return "V-" + neu;
}

// The number is only computed, not reserved. A caller that must rule out duplicates has to hold
// the write lock from here until the row is saved.
std::string next_nr(db::Verbindung& db, std::int64_t mid) {
  std::vector<std::string> nummern;
  for (const auto& z : db.abfragen("SELECT nr FROM verarbeitung WHERE mandant_id = ?", {static_cast<long long>(mid)}))
    nummern.push_back(z.text("nr"));
  return naechste_nummer(nummern);
}

std::string aktueller_benutzer() {
  if (auto name = angemeldeter_benutzer(); name && !name->empty()) return *name;
  if (std::string konto = plattform::betriebssystem_benutzer(); !konto.empty()) return konto;
  if (auto u = plattform::umgebung("USERNAME"); u && !u->empty()) return *u;
  return "unbekannt";
}

Datensatz form_to_data(const Anfrage& a) {
  Datensatz d = leerer_eintrag();
  // Line breaks are stored as LF whatever the browser sends (CR LF from a
  // text area), so a text compares equal to itself read back from a file.
  for (const auto& key : FIELD_KEYS) d[key] = trim(zeilenenden_lf(a.form(key)));
  return d;
}

// Also changes data: a select value outside its options is silently replaced by the first option,
// without a message. The emptiness tests do not trim, so they count on texts trimmed beforehand,
// as form_to_data does.
std::vector<std::string> validate(Datensatz& data, const std::string& rolle) {
  std::vector<std::string> meldungen;
  if (wert(data, "bezeichnung").empty()) meldungen.push_back("Bitte eine Bezeichnung angeben.");
  if (rolle == "Auftragsverarbeiter" && wert(data, "auftraggeber").empty())
    meldungen.push_back(
        "Als Auftragsverarbeiter bitte den Auftraggeber (Verantwortlichen) mit Kontaktdaten angeben "
        "(Art. 30 Abs. 2 lit. a).");
  if (const std::string& d = wert(data, "letzte_pruefung"); !d.empty() && !ist_datum(d))
    meldungen.push_back("Ungültiges Datum bei „Zuletzt geprüft am“.");
  for (const auto& f : FIELDS) {
    // Fields without options are skipped, since front() needs at least one element.
    if (f.kind != FeldArt::select || f.options.empty()) continue;
    std::string& v = data[f.key];
    if (std::find(f.options.begin(), f.options.end(), v) == f.options.end()) v = f.options.front();
  }
  return meldungen;
}

}  // namespace taverdo
