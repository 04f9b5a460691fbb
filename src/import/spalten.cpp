// Heading matching and header-row search over the field catalogue.
#include "import/spalten.h"

#include <map>
#include <set>

#include "common/text.h"
#include "import/grenzen.h"
#include "register/katalog.h"

namespace taverdo {

namespace {

// Headings that registers and templates often use instead of the labels.
struct Alternative {
  // Nothing ties this to FIELDS, so a key renamed in the catalogue must be renamed here too.
  const char* key;
  std::vector<const char*> ueberschriften;
};

// The headings are compared in normalised form, so "Lfd. Nr." also covers "lfd nr". If two entries
// share a normalised heading, the earlier one keeps it.
const std::vector<Alternative> ALTERNATIVEN = {
    {"nr", {"Nr", "Nummer", "Lfd. Nr.", "Laufende Nummer", "ID"}},
    {"bezeichnung", {"Bezeichnung", "Verarbeitungstätigkeit", "Verarbeitung", "Tätigkeit", "Name der Verarbeitung"}},
    {"zweck", {"Zweck", "Zwecke", "Zwecke der Verarbeitung", "Verarbeitungszweck", "Verarbeitungszwecke"}},
    {"rechtsgrundlage", {"Rechtsgrundlage", "Rechtsgrundlagen", "Rechtsgrundlage der Verarbeitung"}},
    {"betroffene", {"Betroffene", "Betroffene Personen", "Betroffenenkategorien", "Kategorien der betroffenen Personen"}},
    {"datenkategorien",
     {"Datenkategorien", "Datenarten", "Kategorien der personenbezogenen Daten", "Personenbezogene Daten"}},
    {"besondere", {"Besondere Kategorien", "Besondere Datenkategorien", "Art. 9"}},
    {"empfaenger", {"Empfänger", "Empfängerkategorien", "Kategorien der Empfänger"}},
    {"auftragsverarbeiter", {"Auftragsverarbeiter", "Dienstleister"}},
    {"drittland", {"Drittland", "Drittländer", "Drittlandübermittlung", "Übermittlung an Drittländer"}},
    {"loeschfrist", {"Löschfrist", "Löschfristen", "Fristen für die Löschung", "Aufbewahrungsfrist", "Speicherdauer"}},
    {"toms", {"TOM", "TOMs", "Technische und organisatorische Maßnahmen", "Maßnahmen"}},
    {"dsfa", {"DSFA", "Datenschutz-Folgenabschätzung"}},
    {"systeme", {"Systeme", "Software", "IT-Systeme", "Eingesetzte Systeme"}},
    {"zustaendig", {"Zuständig", "Zuständigkeit", "Verantwortlich", "Ansprechpartner"}},
    {"letzte_pruefung", {"Letzte Prüfung", "Zuletzt geprüft", "Geprüft am", "Prüfdatum"}},
    {"notizen", {"Bemerkungen", "Anmerkungen", "Kommentar", "Hinweise"}},
};

// The text without parts in parentheses.
std::string ohne_klammern(std::string_view s) {
  std::string r;
  // The depth handles nested parentheses: "A (b (c)) d" leaves "A" and "d" with the blanks between
  // them. An unclosed "(" drops the rest of the text, while a ")" without an opening one is kept.
  int tiefe = 0;
  for (char c : s) {
    if (c == '(') ++tiefe;
    else if (c == ')' && tiefe > 0) --tiefe;
    else if (tiefe == 0) r += c;
  }
  return r;
}

// Three lookups from heading to key, consulted in this order by feld_fuer_ueberschrift, from the
// strictest match to the loosest.
struct Verzeichnis {
  std::map<std::string, std::string> exakt, normal, alternativ;
};

const Verzeichnis& verzeichnis() {
  // Built once on the first call and only read afterwards. C++ guarantees that simultaneous first
  // calls still build it a single time.
  static const Verzeichnis v = [] {
    Verzeichnis r;
    for (const auto& f : FIELDS) {
      // emplace keeps an existing entry, so if two labels collide, the field that comes first in
      // FIELDS wins.
      r.exakt.emplace(f.label, f.key);
      r.normal.emplace(ueberschrift_normal(f.label), f.key);
    }
    // Labels without their parenthesised part and the alternatives count
    // only where they do not name a label of another field.
    for (const auto& f : FIELDS) r.alternativ.emplace(ueberschrift_normal(ohne_klammern(f.label)), f.key);
    // Added after the shortened labels, so an alternative never takes a heading away from one of
    // them.
    for (const auto& a : ALTERNATIVEN)
      for (const char* u : a.ueberschriften) r.alternativ.emplace(ueberschrift_normal(u), a.key);
    return r;
  }();
  return v;
}

}  // namespace

// Works on UTF-8 bytes: "Maßnahmen" becomes "massnahmen" and "Art. 9" becomes "art9". Other
// characters outside ASCII are dropped without a replacement.
std::string ueberschrift_normal(std::string_view text) {
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') r += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) r += static_cast<char>(c);
    else if (c == 0xC3 && i + 1 < text.size()) {
      unsigned char d = static_cast<unsigned char>(text[i + 1]);
      const char* ersatz = nullptr;
      if (d == 0xA4 || d == 0x84) ersatz = "ae";
      else if (d == 0xB6 || d == 0x96) ersatz = "oe";
      else if (d == 0xBC || d == 0x9C) ersatz = "ue";
      else if (d == 0x9F) ersatz = "ss";
      if (ersatz) {
        r += ersatz;
        // Skips the second byte of the pair. Without a replacement it is left to the next round,
        // which drops it because it is not an ASCII letter or digit.
        ++i;
      }
    }
  }
  return r;
}

std::optional<std::string> feld_fuer_ueberschrift(std::string_view ueberschrift) {
  const auto& v = verzeichnis();
  const std::string t = trim(ueberschrift);
  if (t.empty()) return std::nullopt;
  if (auto it = v.exakt.find(t); it != v.exakt.end()) return it->second;
  const std::string n = ueberschrift_normal(t);
  // A heading made only of signs, such as "–", normalises to nothing and must not match an entry
  // with an empty key.
  if (n.empty()) return std::nullopt;
  if (auto it = v.normal.find(n); it != v.normal.end()) return it->second;
  if (auto it = v.alternativ.find(n); it != v.alternativ.end()) return it->second;
  // "Zweck (Art. 30)" fails as "zweckart30" but is looked up again as "zweck". Searching
  // alternativ is enough, because it holds the labels without parentheses as well.
  const std::string k = ueberschrift_normal(ohne_klammern(t));
  if (!k.empty())
    if (auto it = v.alternativ.find(k); it != v.alternativ.end()) return it->second;
  return std::nullopt;
}

size_t kopf_treffer(const TabellenZeile& z) {
  // A set, so "Zweck" and "Zwecke" in one row count as one field.
  std::set<std::string> felder;
  for (const auto& c : z.zellen)
    if (auto k = feld_fuer_ueberschrift(c)) felder.insert(*k);
  return felder.size();
}

std::string spalte_buchstaben(size_t index) {
  std::string r;
  // Letters have no zero digit, hence the n - 1. Index 27 starts with n = 28, which gives "B",
  // then n = 1, which gives "A" in front: "AB".
  for (size_t n = index + 1; n > 0; n = (n - 1) / 26) r.insert(r.begin(), static_cast<char>('A' + (n - 1) % 26));
  return r;
}

std::optional<Kopf> kopf_finden(const Tabelle& t) {
  size_t beste = 0, treffer = 0;
  for (size_t i = 0; i < t.zeilen.size() && i < IMPORT_KOPF_SUCHE; ++i) {
    size_t n = kopf_treffer(t.zeilen[i]);
    // Strictly greater, so of several rows with equally many matches the topmost is the header.
    if (n > treffer) {
      treffer = n;
      beste = i;
    }
  }
  // A single match is not enough, since a title or data row can contain one field name by chance.
  if (treffer < 2) return std::nullopt;
  Kopf k;
  k.zeile = beste;
  // Every column that holds anything in the header or below.
  size_t breite = 0;
  // Data rows may be wider than the header, and their extra columns need an assignment too. Rows
  // above the header do not count.
  for (size_t i = beste; i < t.zeilen.size(); ++i) breite = std::max(breite, t.zeilen[i].zellen.size());
  std::set<std::string> vergeben;
  const auto& kopf = t.zeilen[beste].zellen;
  for (size_t s = 0; s < breite; ++s) {
    Spalte sp;
    sp.index = s;
    std::string u = s < kopf.size() ? trim(kopf[s]) : std::string();
    sp.ueberschrift = u.empty() ? "Spalte " + spalte_buchstaben(s) : u;
    sp.ziel = NOTIZEN_MIT_UEBERSCHRIFT;
    // The lookup uses the text from the file, not the "Spalte C" substitute. When two headings
    // match the same field, the left column gets it and the other stays assigned to the notes.
    if (auto key = feld_fuer_ueberschrift(u); key && !vergeben.count(*key)) {
      sp.ziel = *key;
      sp.erkannt = true;
      vergeben.insert(*key);
    }
    k.spalten.push_back(std::move(sp));
  }
  return k;
}

}  // namespace taverdo
