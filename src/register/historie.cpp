// Change history: snapshot serializer, history entries and the history page.
#include "register/historie.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <stdexcept>

#include "common/datum.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "register/verarbeitung.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

// One JSON string; nlohmann escapes, raw UTF-8 stays raw.
std::string json_text(const std::string& s) {
  // -1 keeps the text on one line and false leaves non-ASCII unescaped. With `replace`, invalid
  // UTF-8 becomes the replacement character; the default handler would throw and abort the change
  // being logged.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The value shown for a key of a parsed snapshot: "–" when empty or missing.
std::string anzeige_wert(const nlohmann::json& snapshot, const std::string& key) {
  // Stays empty when the snapshot is no object, lacks the key or holds null or "", so all these
  // cases end as the dash. A value that is no string is shown as its JSON text.
  std::string v;
  if (snapshot.is_object()) {
    auto it = snapshot.find(key);
    if (it != snapshot.end() && !it->is_null())
      v = it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return v.empty() ? "–" : v;
}

}  // namespace

// Written by hand because nlohmann::json sorts members by name, which would lose the column order.
// A row with three columns gives {"id": 7, "mandant_id": 1, "nr": "V-001"}.
std::string snapshot_json(const db::Zeile& zeile) {
  std::string out = "{";
  for (size_t i = 0; i < zeile.groesse(); ++i) {
    const std::string& name = zeile.namen()[i];
    if (i) out += ", ";
    out += json_text(name);
    out += ": ";
    if (name == "id" || name == "mandant_id") out += std::to_string(zeile.zahl(i));
    else out += json_text(zeile.text(i));
  }
  out += "}";
  return out;
}

std::string snapshot_json(const Datensatz& d) {
  std::string out = "{";
  for (size_t i = 0; i < d.size(); ++i) {
    const std::string& name = d.name(i);
    if (i) out += ", ";
    out += json_text(name);
    out += ": ";
    if (name == "id" || name == "mandant_id") {
      // from_chars does not throw: "12" gives 12, while an empty or non-numeric text leaves the 0
      // set here. The output therefore stays valid JSON.
      std::int64_t v = 0;
      const std::string& t = d.text(i);
      std::from_chars(t.data(), t.data() + t.size(), v);
      out += std::to_string(v);
    } else {
      out += json_text(d.text(i));
    }
  }
  out += "}";
  return out;
}

void log_change(db::Verbindung& db, std::int64_t vid, std::int64_t mid, const std::string& aktion) {
  // Read over the caller's connection, so the snapshot includes changes not yet committed. Callers
  // log after an insert or update, but before a delete.
  auto zeile = datensatz(db, "SELECT * FROM verarbeitung WHERE id = ?", {static_cast<long long>(vid)});
  if (!zeile) throw std::logic_error("log_change: keine Verarbeitung " + std::to_string(vid));
  db.ausfuehren(
      "INSERT INTO historie (mandant_id, verarbeitung_id, aktion, zeitpunkt, snapshot, benutzer) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {static_cast<long long>(mid), static_cast<long long>(vid), aktion, now_iso(), snapshot_json(*zeile),
       aktueller_benutzer()});
}

void v_historie(Anfrage& a) {
  std::int64_t vid = a.id("vid");
  Datensatz v = get_verarbeitung(vid);
  std::int64_t mid = std::stoll(wert(v, "mandant_id"));
  Datensatz m = get_mandant(mid);

  Daten eintraege{Daten::type::list};
  for (const auto& h : a.db().abfragen(
           "SELECT zeitpunkt, aktion, benutzer, snapshot FROM historie WHERE verarbeitung_id = ? ORDER BY id DESC",
           {static_cast<long long>(vid)})) {
    nlohmann::json snapshot = nlohmann::json::parse(h.text("snapshot"));
    Daten zeilen{Daten::type::list};
    // The lines follow the catalogue and not the snapshot's members. A field the snapshot lacks
    // still gets its line with a dash, and columns outside the catalogue, such as updated, do not
    // appear.
    for (const auto& f : FIELDS) {
      Daten z;
      z.set("label", f.label);
      z.set("wert", anzeige_wert(snapshot, f.key));
      zeilen.push_back(z);
    }
    Daten e;
    e.set("zeit", zeit_anzeige(h.text("zeitpunkt")));
    e.set("aktion", h.text("aktion"));
    std::string benutzer = h.text("benutzer");
    e.set("hat_benutzer", !benutzer.empty());
    e.set("benutzer", benutzer);
    e.set("zeilen", zeilen);
    eintraege.push_back(e);
  }

  Daten d;
  d.set("titel", "Historie");
  d.set("mandant_id", std::to_string(mid));
  d.set("mandant_name", wert(m, "name"));
  d.set("bezeichnung", wert(v, "bezeichnung"));
  d.set("eintraege", eintraege);
  seite(a, "historie.html", d);
}

}  // namespace taverdo
