// The gap rules and the review due date of the register.
#include "register/pruefung.h"

#include <charconv>
#include <optional>

#include "common/text.h"
#include "platform/zeit.h"
#include "register/katalog.h"
#include "register/tom_verweis.h"

namespace taverdo {

namespace {

// Blank after trimming. A text that begins with a visible ASCII character is
// not blank whatever counts as white space, and needs no trimmed copy.
bool blank(const std::string& v) {
  if (v.empty()) return true;
  const auto c = static_cast<unsigned char>(v.front());
  if (c > 0x20 && c < 0x7F) return false;
  return trim(v).empty();
}
bool leer(const Datensatz& d, const std::string& key) { return blank(wert(d, key)); }
bool leer(const Datensatz& d, size_t nr) { return blank(wert(d, nr)); }

// Catalogue positions of the fields the rules read, and of the two
// mandatory lists (looked up once, at first use).
struct Nummern {
  size_t besondere = feld_nr("besondere"), dsfa = feld_nr("dsfa"), rechtsgrundlage = feld_nr("rechtsgrundlage"),
         notizen = feld_nr("notizen"), toms = feld_nr("toms"), status = feld_nr("status"),
         av_vertrag = feld_nr("av_vertrag"), auftragsverarbeiter = feld_nr("auftragsverarbeiter"),
         letzte_pruefung = feld_nr("letzte_pruefung");
  std::vector<std::pair<size_t, std::string>> pflicht_v = liste(PFLICHT_V), pflicht_av = liste(PFLICHT_AV);
  static std::vector<std::pair<size_t, std::string>> liste(const std::vector<std::string>& keys) {
    std::vector<std::pair<size_t, std::string>> r;
    for (const auto& k : keys) r.emplace_back(feld_nr(k), LABEL.at(k));
    return r;
  }
};
const Nummern& nummern() {
  static const Nummern n;
  return n;
}

// The activity's id as stored in the row; a row without a readable id (an
// activity not yet saved) cannot be linked to any contract.
std::optional<std::int64_t> eintrag_id(const Datensatz& e) {
  const std::string& s = wert(e, "id");
  std::int64_t id = 0;
  auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (fehler != std::errc() || ende != s.data() + s.size() || s.empty()) return std::nullopt;
  return id;
}

// The fixed messages of the rules after the mandatory fields, and the form
// field each one points to.
const char* const MELDUNG_BESONDERE =
    "Besondere Datenkategorien: Rechtsgrundlage nach Art. 9 Abs. 2 bzw. Art. 10 fehlt";
const char* const MELDUNG_DSFA = "Bedarf einer Datenschutz-Folgenabschätzung noch nicht geklärt";
const char* const MELDUNG_BEISPIEL = "Beispieleintrag noch nicht an den Kunden angepasst";
const char* const MELDUNG_RISIKO =
    "Höheres Risiko: zusätzlich zu den allgemeinen TOMs die besonderen Maßnahmen dieser Verarbeitung angeben";
const char* const MELDUNG_AVV =
    "Auftragsverarbeiter: kein aktiver AV-Vertrag (Art. 28 DSGVO) im Register verknüpft (Menü „AV-Verträge“)";

const std::pair<const char*, const char*> MELDUNG_FELD[] = {{MELDUNG_BESONDERE, "rechtsgrundlage"},
                                                            {MELDUNG_DSFA, "dsfa"},
                                                            {MELDUNG_BEISPIEL, "notizen"},
                                                            {MELDUNG_RISIKO, "toms"},
                                                            {MELDUNG_AVV, "auftragsverarbeiter"}};

}  // namespace

std::vector<std::string> luecken_mandant(const Datensatz& m) {
  static const std::pair<const char*, const char*> STAMMDATEN[] = {
      {"name", "Name"}, {"anschrift", "Anschrift"}, {"kontakt", "Kontaktdaten"}};
  std::vector<std::string> r;
  for (const auto& [key, label] : STAMMDATEN)
    if (leer(m, key)) r.emplace_back(label);
  return r;
}

std::vector<std::string> luecken_eintrag(const Datensatz& m, const Datensatz& e,
                                         const std::set<std::int64_t>* aktive_avv) {
  const Nummern& F = nummern();
  std::vector<std::string> r;
  const auto& pflicht = wert(m, "rolle") == "Auftragsverarbeiter" ? F.pflicht_av : F.pflicht_v;
  for (const auto& [nr, label] : pflicht)
    if (leer(e, nr)) r.push_back(label);

  const std::string& besondere = wert(e, F.besondere);
  const std::string& dsfa = wert(e, F.dsfa);
  const std::string& rechtsgrundlage = wert(e, F.rechtsgrundlage);
  // Plain substring tests: "Art.9" without the blank does not count.
  if (besondere == "Ja" && !enthaelt(rechtsgrundlage, "Art. 9") && !enthaelt(rechtsgrundlage, "Art. 10"))
    r.emplace_back(MELDUNG_BESONDERE);
  if (dsfa == "Prüfen") r.emplace_back(MELDUNG_DSFA);
  if (enthaelt(wert(e, F.notizen), "Beispieleintrag")) r.emplace_back(MELDUNG_BEISPIEL);
  bool hoeheres_risiko = besondere == "Ja" || dsfa == "Ja" || dsfa == "Prüfen";
  if (hoeheres_risiko && trim(wert(e, F.toms)) == TOM_VERWEIS) r.emplace_back(MELDUNG_RISIKO);
  if (aktive_avv && avv_fehlt(e, *aktive_avv)) r.emplace_back(MELDUNG_AVV);
  return r;
}

bool avv_fehlt(const Datensatz& e, const std::set<std::int64_t>& aktive_avv) {
  const Nummern& F = nummern();
  if (wert(e, F.status) == "Archiviert" || wert(e, F.av_vertrag) == "Nicht erforderlich") return false;
  if (auto id = eintrag_id(e); id && aktive_avv.count(*id)) return false;
  // "Ja" alone does not replace a linked contract; "Nein" asks for one even
  // when no processor is named.
  return !leer(e, F.auftragsverarbeiter) || wert(e, F.av_vertrag) == "Nein";
}

std::string feld_der_luecke(const std::string& meldung) {
  for (const auto& [text, key] : MELDUNG_FELD)
    if (meldung == text) return key;
  // The mandatory-field rule names the field by its label.
  for (const auto& f : FIELDS)
    if (f.label == meldung) return f.key;
  return {};
}

Pruefhinweis pruefhinweis(const Datensatz& e, Tag heute) {
  const Nummern& F = nummern();
  const std::string& status = wert(e, F.status);
  if (status != "Aktiv") return {"keine", "Status „" + status + "“: keine Überprüfung fällig."};
  auto geprueft = datum_lesen(wert(e, F.letzte_pruefung));
  if (!geprueft) return {"ueberfaellig", "Überprüfung fällig: noch kein gültiges Prüfdatum eingetragen."};
  const std::string faellig_am =
      deutsch(iso_tag(tag_aus_tagen(tage_seit_epoche(*geprueft) + PRUEF_INTERVALL_TAGE + 1)));
  if (is_faellig(e, heute)) return {"ueberfaellig", "Überprüfung überfällig seit " + faellig_am + "."};
  return {"faellig", "Nächste Überprüfung fällig am " + faellig_am + "."};
}

bool is_faellig(const Datensatz& e) { return is_faellig(e, heute()); }

bool is_faellig(const Datensatz& e, Tag heute) {
  const Nummern& F = nummern();
  if (wert(e, F.status) != "Aktiv") return false;
  auto geprueft = datum_lesen(wert(e, F.letzte_pruefung));
  if (!geprueft) return true;
  return tage_seit_epoche(*geprueft) < tage_seit_epoche(heute) - PRUEF_INTERVALL_TAGE;
}

}  // namespace taverdo
