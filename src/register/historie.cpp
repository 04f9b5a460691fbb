// Change history: snapshot serializer, history entries and the history page.
#include "register/historie.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/datum.h"
#include "platform/zeit.h"
#include "register/historie_diff.h"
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

// The text of a key in a parsed snapshot ("" when missing).
std::string roh_wert(const nlohmann::json& snapshot, const std::string& key) {
  const std::string v = anzeige_wert(snapshot, key);
  return v == "–" ? std::string() : v;
}

// Texts of more than a few words are compared word by word; shorter ones
// read best as the old value and the new one.
bool lang(const std::string& s) {
  size_t woerter = 0;
  bool im_wort = false;
  for (char c : s) {
    bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!blank && !im_wort) ++woerter;
    im_wort = !blank;
    if (c == '\n') return true;
  }
  return woerter > 6;
}

Daten teil(const char* art, const std::string& text) {
  Daten t;
  t.set("weg", std::string(art) == "weg");
  t.set("neu", std::string(art) == "neu");
  t.set("gleich", std::string(art) == "gleich");
  t.set("text", text);
  return t;
}

// One row of the changes: the label and either the value alone (an entry
// that shows a whole state), old → new, or the text with its changed words.
Daten aenderung(const Feld& f, const std::string& alt, const std::string& neu, bool nur_wert) {
  Daten z;
  z.set("label", f.label);
  z.set("nur_wert", nur_wert);
  z.set("alt", alt.empty() ? std::string("–") : alt);
  z.set("neu", neu.empty() ? std::string("–") : neu);
  std::optional<std::vector<Textteil>> teile;
  if (!nur_wert && !alt.empty() && !neu.empty() && (lang(alt) || lang(neu))) teile = wortweise(alt, neu);
  z.set("wortweise", teile.has_value());
  Daten liste{Daten::type::list};
  if (teile)
    for (const auto& t : *teile)
      liste.push_back(teil(t.art == TeilArt::weg ? "weg" : t.art == TeilArt::neu ? "neu" : "gleich", t.text));
  z.set("teile", liste);
  z.set("ganz", !nur_wert && !teile);
  return z;
}

// What an entry changed against the one before it. A creation (or an entry
// without an older one) and a deletion show the filled fields of their state.
Daten aenderungen(const nlohmann::json& stand, const nlohmann::json* vorher, const std::string& aktion,
                  size_t& anzahl) {
  Daten liste{Daten::type::list};
  anzahl = 0;
  const bool ganzer_stand = !vorher || aktion == AKTION_ANGELEGT || aktion == AKTION_GELOESCHT;
  for (const auto& f : FIELDS) {
    const std::string neu = roh_wert(stand, f.key);
    if (ganzer_stand) {
      if (!neu.empty()) {
        liste.push_back(aenderung(f, "", neu, true));
        ++anzahl;
      }
      continue;
    }
    const std::string alt = roh_wert(*vorher, f.key);
    if (alt != neu) {
      liste.push_back(aenderung(f, alt, neu, false));
      ++anzahl;
    }
  }
  return liste;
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

  struct Eintrag {
    std::string zeit, aktion, benutzer;
    nlohmann::json snapshot;
  };
  std::vector<Eintrag> liste;
  for (const auto& h : a.db().abfragen("SELECT zeitpunkt, aktion, benutzer, snapshot FROM historie WHERE "
                                       "verarbeitung_id = ? ORDER BY id DESC",
                                       {static_cast<long long>(vid)}))
    liste.push_back({zeit_anzeige(h.text("zeitpunkt")), h.text("aktion"), h.text("benutzer"),
                     nlohmann::json::parse(h.text("snapshot"))});

  Daten eintraege{Daten::type::list};
  for (size_t k = 0; k < liste.size(); ++k) {
    const Eintrag& h = liste[k];
    Daten zeilen{Daten::type::list};
    for (const auto& f : FIELDS) {
      Daten z;
      z.set("label", f.label);
      z.set("wert", anzeige_wert(h.snapshot, f.key));
      zeilen.push_back(z);
    }
    Daten e;
    e.set("zeit", h.zeit);
    e.set("aktion", h.aktion);
    e.set("hat_benutzer", !h.benutzer.empty());
    e.set("benutzer", h.benutzer);
    e.set("zeilen", zeilen);
    // The entries come newest first: the one before is the next in the list.
    size_t anzahl = 0;
    const Daten geaendert =
        aenderungen(h.snapshot, k + 1 < liste.size() ? &liste[k + 1].snapshot : nullptr, h.aktion, anzahl);
    const bool ganzer_stand =
        k + 1 == liste.size() || h.aktion == AKTION_ANGELEGT || h.aktion == AKTION_GELOESCHT;
    e.set("ganzer_stand", ganzer_stand);
    e.set("hat_aenderungen", anzahl > 0);
    e.set("aenderungen", geaendert);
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
