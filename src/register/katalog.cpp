// The field catalogue FIELDS and the register's vocabularies.
#include "register/katalog.h"

#include "register/tom_verweis.h"
#include "server/schema.h"

#include <stdexcept>

namespace taverdo {

// Builds the list of form fields once at program start and answers lookups on it. katalog_bauen
// fills FIELDS in display order, and the key list and the label map are then derived from FIELDS,
// so all three stay in step. Globals in one source file are initialised from top to bottom, which
// is why the vocabularies stand before FIELDS and the derived tables after it. Everything is const
// afterwards; the lookups scan FIELDS and hand out positions or pointers into it. Initialisers of
// globals in other source files must not read these tables, because the order between source files
// is not fixed.
const std::vector<std::string> JA_NEIN = {"Nein", "Ja", "Prüfen"};
// The order matters: ROLLEN.front() is the role that rolle_oder_standard falls back to and that
// the welcome page preselects.
const std::vector<std::string> ROLLEN = {"Verantwortlicher", "Auftragsverarbeiter"};
// A const at namespace scope is local to its source file unless it was declared extern before; the
// declaration in katalog.h is what makes this one, and the const vectors here, visible elsewhere.
const int PRUEF_INTERVALL_TAGE = 365;
// bezeichnung is left out on purpose, since pflicht_felder adds it for every role. The entries are
// plain strings that nothing checks against the catalogue, so renaming a key in katalog_bauen
// means renaming it here and in PFLICHT_AV too.
const std::vector<std::string> PFLICHT_V = {
    "zweck", "betroffene", "datenkategorien", "empfaenger", "drittland", "loeschfrist", "toms"};
const std::vector<std::string> PFLICHT_AV = {"auftraggeber", "drittland", "toms"};

namespace {
// Sets only what every field has; the flags, options and help texts keep the defaults of Feld
// until katalog_bauen changes them on k.back().
Feld f(std::string key, std::string label, FeldArt kind) {
  Feld x;
  x.key = std::move(key);
  x.label = std::move(label);
  x.kind = kind;
  return x;
}

// Help texts of the entry form: hint under the field, example to take over,
// quick suggestions to append.
void hilfe(Feld& x, std::string hint, std::string beispiel = {}, std::vector<std::string> vorschlaege = {}) {
  // All three texts are overwritten on each call, so an argument left out ends up empty rather
  // than keeping an earlier value.
  x.hint = std::move(hint);
  x.beispiel = std::move(beispiel);
  x.vorschlaege = std::move(vorschlaege);
}

// The order of the push_back calls is the catalogue order and so the index that feld_nr returns:
// nr is 0, bezeichnung 1, zweck 2. Inserting a field in the middle shifts the index of every later
// one. Keys must be unique, because the lookups find only the first match while LABEL would keep
// the last label.
std::vector<Feld> katalog_bauen() {
  using A = FeldArt;
  // Each field is finished through k.back() before the next push_back; a reference held across a
  // push_back could dangle when the vector grows.
  std::vector<Feld> k;
  k.push_back(f("nr", "Nr.", A::text));
  hilfe(k.back(), "z. B. V-001");
  k.push_back(f("bezeichnung", "Bezeichnung der Verarbeitungstätigkeit", A::text));
  k.back().required = true;
  hilfe(k.back(), "z. B. Kundenverwaltung", "Kundenverwaltung und Rechnungslegung");
  k.push_back(f("zweck", "Zweck der Verarbeitung", A::area));
  hilfe(k.back(), "Wozu werden die Daten verarbeitet? (Art. 30 Abs. 1 lit. b)",
        "Abwicklung von Aufträgen, Rechnungslegung und Mahnwesen");
  k.push_back(f("rechtsgrundlage", "Rechtsgrundlage", A::area));
  hilfe(k.back(), "Art. 6 Abs. 1 lit. a–f, bei besonderen Kategorien zusätzlich Art. 9 Abs. 2",
        "Art. 6 Abs. 1 lit. b DSGVO (Vertragserfüllung); lit. c (Aufbewahrungspflicht nach BAO/UGB)",
        {"Art. 6 Abs. 1 lit. a DSGVO (Einwilligung)", "Art. 6 Abs. 1 lit. b DSGVO (Vertrag)",
         "Art. 6 Abs. 1 lit. c DSGVO (rechtliche Verpflichtung)",
         "Art. 6 Abs. 1 lit. f DSGVO (berechtigtes Interesse)",
         "Art. 9 Abs. 2 lit. b DSGVO (Arbeitsrecht/Sozialversicherung)"});
  k.push_back(f("betroffene", "Kategorien betroffener Personen", A::area));
  hilfe(k.back(), "z. B. Kunden, Mitarbeiter, Interessenten, Websitebesucher",
        "Kunden, Interessenten, Ansprechpartner bei Lieferanten",
        {"Kunden", "Interessenten", "Mitarbeiter", "Bewerber", "Lieferanten", "Websitebesucher"});
  k.push_back(f("datenkategorien", "Kategorien personenbezogener Daten", A::area));
  hilfe(k.back(), "z. B. Name, Anschrift, E-Mail, Vertragsdaten, IP-Adresse",
        "Name, Anschrift, E-Mail, Telefonnummer, Bestell- und Rechnungsdaten, Bankverbindung",
        {"Name", "Anschrift", "E-Mail", "Telefonnummer", "Geburtsdatum", "Bankverbindung", "Vertragsdaten",
         "IP-Adresse"});
  k.push_back(f("besondere", "Besondere Datenkategorien (Art. 9/10)?", A::select));
  // Copies the vocabulary, so JA_NEIN must already be constructed when FIELDS is initialised. Its
  // first entry, "Nein", is the fallback.
  k.back().options = JA_NEIN;
  hilfe(k.back(), "",
        "„Ja“ z. B. bei Gesundheitsdaten (Krankenstände), Religionsbekenntnis (Lohnverrechnung) oder "
        "biometrischen Daten");
  k.push_back(f("empfaenger", "Kategorien von Empfängern", A::area));
  hilfe(k.back(),
        "z. B. Steuerberatung, Behörden, Dienstleister – auch Empfänger in Drittländern oder internationalen "
        "Organisationen (Art. 30 Abs. 1 lit. d)",
        "Steuerberatung, Bank, Finanzamt, IT-Dienstleister",
        {"Steuerberatung", "Banken", "Finanzamt", "Sozialversicherung", "IT-Dienstleister",
         "Rechtsvertretung", "Behörden auf Anfrage", "Keine Weitergabe"});
  k.push_back(f("auftragsverarbeiter", "Auftragsverarbeiter / Dienstleister", A::area));
  hilfe(k.back(), "Wer verarbeitet im Auftrag? AV-Vertrag vorhanden?",
        "IT-Dienstleister XY GmbH (Wartung, AV-Vertrag vom 01.03.2025); Cloud-Buchhaltung (AV-Vertrag in den "
        "AGB)");
  k.push_back(f("drittland", "Übermittlung in Drittländer", A::area));
  hilfe(
      k.back(),
      "Name des Drittlands/der int. Organisation und geeignete Garantien (Angemessenheitsbeschluss, SCC, "
      "...) "
      "– oder „Keine Übermittlung“ (Art. 30 Abs. 1 lit. e)",
      "Keine Übermittlung in Drittländer",
      {"Keine Übermittlung in Drittländer", "USA – EU-U.S. Data Privacy Framework (Angemessenheitsbeschluss)",
       "Standardvertragsklauseln (Art. 46 Abs. 2 lit. c DSGVO)"});
  k.push_back(f("loeschfrist", "Löschfristen", A::area));
  hilfe(k.back(),
        "Vorgesehene Fristen je Datenkategorie (Art. 30 Abs. 1 lit. f) – wenn nicht festlegbar, begründen",
        "Rechnungen und Buchhaltungsunterlagen 7 Jahre (§ 132 BAO); Angebote ohne Auftrag nach 1 Jahr",
        {"7 Jahre (§ 132 BAO)", "nach Zweckerfüllung", "3 Jahre nach Vertragsende (Verjährung)",
         "nach Widerruf der Einwilligung"});
  k.push_back(f("toms", "Technische und organisatorische Maßnahmen (TOMs)", A::area));
  // The suggestion uses the shared constant instead of a literal, so the text put into the field
  // cannot drift from the one declared in tom_verweis.h.
  hilfe(k.back(),
        "Allgemeine Beschreibung nach Art. 32 Abs. 1 (Art. 30 Abs. 1 lit. g) oder Verweis auf TOM-Dokument",
        "Siehe allgemeine TOMs (Anhang); zusätzlich Zugriff nur für die Buchhaltung", {TOM_VERWEIS});
  k.push_back(f("dsfa", "Datenschutz-Folgenabschätzung nötig?", A::select));
  k.back().options = JA_NEIN;
  hilfe(k.back(),
        "Art. 35 DSGVO; in Österreich die Verordnungen der Datenschutzbehörde beachten: DSFA-V (Fälle mit "
        "DSFA-Pflicht) und DSFA-AV (Ausnahmen)",
        "„Ja“ z. B. bei umfangreicher Videoüberwachung öffentlicher Bereiche, Scoring oder umfangreicher "
        "Verarbeitung von Gesundheitsdaten");
  k.push_back(f("systeme", "Eingesetzte Systeme / Software", A::text));
  hilfe(k.back(), "", "Buchhaltungssoftware, Microsoft 365, E-Mail");
  k.push_back(f("zustaendig", "Intern zuständig", A::text));
  hilfe(k.back(), "", "Maria Mustermann (Buchhaltung)");
  k.push_back(f("auftraggeber", "Auftraggeber (nur bei Rolle Auftragsverarbeiter)", A::area));
  // Goes together with PFLICHT_AV, the only mandatory list that contains this key.
  k.back().nur_auftragsverarbeiter = true;
  hilfe(
      k.back(),
      "Name und Kontaktdaten des Verantwortlichen, in dessen Auftrag verarbeitet wird, ggf. dessen Vertreter "
      "und Datenschutzbeauftragter (Art. 30 Abs. 2 lit. a)",
      "Beispielhandel GmbH, Musterstraße 12, 1030 Wien, office@beispielhandel.at, Datenschutzbeauftragter: "
      "…");
  k.push_back(f("herkunft", "Herkunft der Daten", A::area));
  k.back().zusatz = true;
  hilfe(k.back(),
        "Bei der betroffenen Person selbst erhoben oder aus anderen Quellen (dann Informationspflicht nach "
        "Art. 14)",
        "Direkt vom Kunden (Bestellung, Anfrage)");
  k.push_back(f("information", "Information der Betroffenen (Art. 13/14)", A::area));
  k.back().zusatz = true;
  hilfe(k.back(),
        "Wie und wo informiert? z. B. Datenschutzerklärung Website, Infoblatt bei Vertragsabschluss, Aushang",
        "Datenschutzerklärung auf der Website und Hinweis in den AGB");
  k.push_back(f("interessenabwaegung", "Interessenabwägung (bei Art. 6 Abs. 1 lit. f)", A::area));
  k.back().zusatz = true;
  hilfe(
      k.back(), "Berechtigtes Interesse, Ergebnis der Abwägung, Verweis auf die Dokumentation",
      "Werbung an Bestandskunden: berechtigtes Interesse überwiegt, Widerspruch jederzeit möglich (Abwägung "
      "vom …)");
  k.push_back(f("einwilligung", "Einwilligungsnachweis (Art. 7 Abs. 1)", A::area));
  k.back().zusatz = true;
  hilfe(k.back(), "Bei Einwilligung: wie und wo dokumentiert, wie kann widerrufen werden?",
        "Newsletter mit Double-Opt-in, Zeitstempel im Newsletter-Tool, Abmeldelink in jeder E-Mail");
  k.push_back(f("av_vertrag", "AV-Vertrag nach Art. 28 abgeschlossen?", A::select));
  k.back().zusatz = true;
  // Has its own list instead of JA_NEIN: with "–" in front, the fallback reads as not answered,
  // whereas JA_NEIN would fall back to a definite "Nein".
  k.back().options = {"–", "Ja", "Nein", "Nicht erforderlich"};
  hilfe(k.back(), "Bei Auftragsverarbeitern; Details (Vertragspartner, Datum) im Feld „Auftragsverarbeiter“");
  k.push_back(f("automatisiert", "Automatisierte Entscheidung / Profiling (Art. 22)?", A::select));
  k.back().zusatz = true;
  // "–" comes first here for the same reason as in av_vertrag.
  k.back().options = {"–", "Nein", "Ja"};
  hilfe(k.back(), "Bei „Ja“ in den Notizen beschreiben (Logik, Tragweite, Schutzmaßnahmen)");
  k.push_back(f("ki_einsatz", "KI-Einsatz (KI-Verordnung (EU) 2024/1689)", A::area));
  k.back().zusatz = true;
  hilfe(
      k.back(),
      "Eingesetzte KI-Systeme/-Dienste (z. B. Chatbot, Textgenerierung, Bewerberauswahl), Rolle (meist "
      "Betreiber), grobe Risikoeinstufung – leer lassen, wenn keine KI eingesetzt wird",
      "KI-Assistent für Textentwürfe; laut interner Richtlinie keine Kundendaten eingeben; Rolle: Betreiber, "
      "geringes Risiko");
  k.push_back(f("betriebsvereinbarung", "Betriebsvereinbarung / Zustimmung (§§ 96, 96a ArbVG)", A::area));
  k.back().zusatz = true;
  hilfe(
      k.back(),
      "Bei Kontrollmaßnahmen und Personaldatensystemen, die Mitarbeiter betreffen: Betriebsvereinbarung bzw. "
      "ohne Betriebsrat Zustimmung der Mitarbeiter (§ 10 AVRAG)",
      "Betriebsvereinbarung Zeiterfassung vom 01.01.2024");
  k.push_back(f("letzte_pruefung", "Zuletzt geprüft am", A::date));
  k.push_back(f("status", "Status", A::select));
  // "Entwurf" stands first and is therefore the fallback status.
  k.back().options = {"Entwurf", "Aktiv", "Archiviert"};
  k.push_back(f("notizen", "Notizen", A::area));
  return k;
}

// Reads the global FIELDS, not a parameter, so it may run only after FIELDS has been initialised.
// Position i here is position i in FIELDS.
std::vector<std::string> keys_bauen() {
  std::vector<std::string> r;
  for (const auto& x : FIELDS) r.push_back(x.key);
  return r;
}

std::map<std::string, std::string> labels_bauen() {
  std::map<std::string, std::string> r;
  // Assignment through operator[] lets a later duplicate key replace the earlier label. The map is
  // sorted by key, so iterating over it does not give the catalogue order.
  for (const auto& x : FIELDS) r[x.key] = x.label;
  return r;
}
}  // namespace

// These three definitions must stay in this order: keys_bauen and labels_bauen would otherwise
// read a vector that has not been constructed yet.
const std::vector<Feld> FIELDS = katalog_bauen();
const std::vector<std::string> FIELD_KEYS = keys_bauen();
const std::map<std::string, std::string> LABEL = labels_bauen();

// Returns a reference to the global list without copying it; it stays valid for the whole run.
// Column i belongs to FIELDS[i], so feld_nr also gives the position in this list.
const std::vector<std::string>& verarbeitung_spalten() { return FIELD_KEYS; }

// Compares keys exactly, from the front: "toms" gives 11, the twelfth field. Meant for keys known
// to exist, since a miss throws; for keys that may be unknown, feld reports the miss as nullptr.
size_t feld_nr(const std::string& key) {
  for (size_t i = 0; i < FIELDS.size(); ++i)
    if (FIELDS[i].key == key) return i;
  throw std::out_of_range("Feld nicht im Katalog: " + key);
}

// The pointer refers into FIELDS, which never changes after start, so callers may keep it but must
// not delete it.
const Feld* feld(const std::string& key) {
  for (const auto& x : FIELDS)
    if (x.key == key) return &x;
  return nullptr;
}

// The result is independent of Feld::required, which is set on bezeichnung alone. It has 4 keys
// for "Auftragsverarbeiter" and 8 for any other role, and being a set it is in alphabetical, not
// catalogue, order.
std::set<std::string> pflicht_felder(const std::string& rolle) {
  std::set<std::string> r = {"bezeichnung"};
  // Anything but the exact text "Auftragsverarbeiter", an empty role included, gets the longer
  // list PFLICHT_V.
  const auto& liste = rolle == "Auftragsverarbeiter" ? PFLICHT_AV : PFLICHT_V;
  r.insert(liste.begin(), liste.end());
  return r;
}

}  // namespace taverdo
