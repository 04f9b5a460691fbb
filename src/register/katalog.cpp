// The field catalogue FIELDS and the register's vocabularies.
#include "register/katalog.h"

namespace taverdo {

const std::vector<std::string> JA_NEIN = {"Nein", "Ja", "Prüfen"};
const std::vector<std::string> ROLLEN = {"Verantwortlicher", "Auftragsverarbeiter"};
const int PRUEF_INTERVALL_TAGE = 365;
const std::vector<std::string> PFLICHT_V = {"zweck",      "betroffene",  "datenkategorien", "empfaenger",
                                            "drittland",  "loeschfrist", "toms"};
const std::vector<std::string> PFLICHT_AV = {"auftraggeber", "drittland", "toms"};

namespace {
Feld f(std::string key, std::string label, FeldArt kind) {
  Feld x;
  x.key = std::move(key);
  x.label = std::move(label);
  x.kind = kind;
  return x;
}

std::vector<Feld> katalog_bauen() {
  using A = FeldArt;
  std::vector<Feld> k;
  k.push_back(f("nr", "Nr.", A::text));
  k.push_back(f("bezeichnung", "Bezeichnung der Verarbeitungstätigkeit", A::text));
  k.back().required = true;
  k.push_back(f("zweck", "Zweck der Verarbeitung", A::area));
  k.push_back(f("rechtsgrundlage", "Rechtsgrundlage", A::area));
  k.push_back(f("betroffene", "Kategorien betroffener Personen", A::area));
  k.push_back(f("datenkategorien", "Kategorien personenbezogener Daten", A::area));
  k.push_back(f("besondere", "Besondere Datenkategorien (Art. 9/10)?", A::select));
  k.back().options = JA_NEIN;
  k.push_back(f("empfaenger", "Kategorien von Empfängern", A::area));
  k.push_back(f("auftragsverarbeiter", "Auftragsverarbeiter / Dienstleister", A::area));
  k.push_back(f("drittland", "Übermittlung in Drittländer", A::area));
  k.push_back(f("loeschfrist", "Löschfristen", A::area));
  k.push_back(f("toms", "Technische und organisatorische Maßnahmen (TOMs)", A::area));
  k.push_back(f("dsfa", "Datenschutz-Folgenabschätzung nötig?", A::select));
  k.back().options = JA_NEIN;
  k.push_back(f("systeme", "Eingesetzte Systeme / Software", A::text));
  k.push_back(f("zustaendig", "Intern zuständig", A::text));
  k.push_back(f("auftraggeber", "Auftraggeber (nur bei Rolle Auftragsverarbeiter)", A::area));
  k.back().nur_auftragsverarbeiter = true;
  k.push_back(f("herkunft", "Herkunft der Daten", A::area));
  k.back().zusatz = true;
  k.push_back(f("information", "Information der Betroffenen (Art. 13/14)", A::area));
  k.back().zusatz = true;
  k.push_back(f("interessenabwaegung", "Interessenabwägung (bei Art. 6 Abs. 1 lit. f)", A::area));
  k.back().zusatz = true;
  k.push_back(f("einwilligung", "Einwilligungsnachweis (Art. 7 Abs. 1)", A::area));
  k.back().zusatz = true;
  k.push_back(f("av_vertrag", "AV-Vertrag nach Art. 28 abgeschlossen?", A::select));
  k.back().zusatz = true;
  k.back().options = {"–", "Ja", "Nein", "Nicht erforderlich"};
  k.push_back(f("automatisiert", "Automatisierte Entscheidung / Profiling (Art. 22)?", A::select));
  k.back().zusatz = true;
  k.back().options = {"–", "Nein", "Ja"};
  k.push_back(f("ki_einsatz", "KI-Einsatz (KI-Verordnung (EU) 2024/1689)", A::area));
  k.back().zusatz = true;
  k.push_back(f("betriebsvereinbarung", "Betriebsvereinbarung / Zustimmung (§§ 96, 96a ArbVG)", A::area));
  k.back().zusatz = true;
  k.push_back(f("letzte_pruefung", "Zuletzt geprüft am", A::date));
  k.push_back(f("status", "Status", A::select));
  k.back().options = {"Entwurf", "Aktiv", "Archiviert"};
  k.push_back(f("notizen", "Notizen", A::area));
  return k;
}

std::vector<std::string> keys_bauen() {
  std::vector<std::string> r;
  for (const auto& x : FIELDS) r.push_back(x.key);
  return r;
}

std::map<std::string, std::string> labels_bauen() {
  std::map<std::string, std::string> r;
  for (const auto& x : FIELDS) r[x.key] = x.label;
  return r;
}
}  // namespace

const std::vector<Feld> FIELDS = katalog_bauen();
const std::vector<std::string> FIELD_KEYS = keys_bauen();
const std::map<std::string, std::string> LABEL = labels_bauen();

const Feld* feld(const std::string& key) {
  for (const auto& x : FIELDS)
    if (x.key == key) return &x;
  return nullptr;
}

std::set<std::string> pflicht_felder(const std::string& rolle) {
  std::set<std::string> r = {"bezeichnung"};
  const auto& liste = rolle == "Auftragsverarbeiter" ? PFLICHT_AV : PFLICHT_V;
  r.insert(liste.begin(), liste.end());
  return r;
}

}  // namespace taverdo
