// The gap rules and the review due date of the register.
#include "register/pruefung.h"

#include <charconv>
#include <optional>

#include "annexes/tom_verweis.h"
#include "common/text.h"
#include "register/katalog.h"

namespace taverdo {

namespace {

bool leer(const Datensatz& d, const std::string& key) { return trim(wert(d, key)).empty(); }

// The activity's id as stored in the row; a row without a readable id (an
// activity not yet saved) cannot be linked to any contract.
std::optional<std::int64_t> eintrag_id(const Datensatz& e) {
  const std::string& s = wert(e, "id");
  std::int64_t id = 0;
  auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (fehler != std::errc() || ende != s.data() + s.size() || s.empty()) return std::nullopt;
  return id;
}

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
  std::vector<std::string> r;
  const auto& pflicht = wert(m, "rolle") == "Auftragsverarbeiter" ? PFLICHT_AV : PFLICHT_V;
  for (const auto& key : pflicht)
    if (leer(e, key)) r.push_back(LABEL.at(key));

  const std::string& besondere = wert(e, "besondere");
  const std::string& dsfa = wert(e, "dsfa");
  const std::string& rechtsgrundlage = wert(e, "rechtsgrundlage");
  // Plain substring tests: "Art.9" without the blank does not count.
  if (besondere == "Ja" && !enthaelt(rechtsgrundlage, "Art. 9") && !enthaelt(rechtsgrundlage, "Art. 10"))
    r.emplace_back("Besondere Datenkategorien: Rechtsgrundlage nach Art. 9 Abs. 2 bzw. Art. 10 fehlt");
  if (dsfa == "Prüfen") r.emplace_back("Bedarf einer Datenschutz-Folgenabschätzung noch nicht geklärt");
  if (enthaelt(wert(e, "notizen"), "Beispieleintrag"))
    r.emplace_back("Beispieleintrag noch nicht an den Kunden angepasst");
  bool hoeheres_risiko = besondere == "Ja" || dsfa == "Ja" || dsfa == "Prüfen";
  if (hoeheres_risiko && trim(wert(e, "toms")) == TOM_VERWEIS)
    r.emplace_back(
        "Höheres Risiko: zusätzlich zu den allgemeinen TOMs die besonderen Maßnahmen dieser Verarbeitung "
        "angeben");
  if (aktive_avv && avv_fehlt(e, *aktive_avv))
    r.emplace_back(
        "Auftragsverarbeiter: kein aktiver AV-Vertrag (Art. 28 DSGVO) im Register verknüpft (Menü "
        "„AV-Verträge“)");
  return r;
}

bool avv_fehlt(const Datensatz& e, const std::set<std::int64_t>& aktive_avv) {
  if (wert(e, "status") == "Archiviert" || wert(e, "av_vertrag") == "Nicht erforderlich") return false;
  if (auto id = eintrag_id(e); id && aktive_avv.count(*id)) return false;
  // "Ja" alone does not replace a linked contract; "Nein" asks for one even
  // when no processor is named.
  return !leer(e, "auftragsverarbeiter") || wert(e, "av_vertrag") == "Nein";
}

bool is_faellig(const Datensatz& e) { return is_faellig(e, heute()); }

bool is_faellig(const Datensatz& e, Tag heute) {
  if (wert(e, "status") != "Aktiv") return false;
  auto geprueft = datum_lesen(wert(e, "letzte_pruefung"));
  if (!geprueft) return true;
  return tage_seit_epoche(*geprueft) < tage_seit_epoche(heute) - PRUEF_INTERVALL_TAGE;
}

}  // namespace taverdo
