// The texts of the starter examples and the data they are saved with.
// The retention periods are guide values; each says so itself.
#include "register/starter_daten.h"

#include "register/katalog.h"

namespace taverdo {

// Supplies the ready-made activities and turns one of them into a record that can be saved.
// STARTER holds only texts, as key and text pairs; starter_datensatz looks one up by its position
// and spreads it over a full set of catalogue defaults. The position is the only handle passed
// around: fehlende_beispiele yields positions, the route feeds each one to starter_datensatz, adds
// the number and hands the result to save_verarbeitung. Nothing here touches the database, and the
// shared texts are constant, so each call builds its own independent record.
const char* const BEISPIEL_NOTIZ = "Beispieleintrag – an den Kunden anpassen";

// The first pair of each example is its bezeichnung, and that text doubles as the example's
// identity when presence is checked. Rewording one here therefore makes the example count as
// missing for companies that hold it under the old wording, and the next run of the route adds it
// again. Keys may be left out, as herkunft is in the second example; such a field keeps the
// default from starter_datensatz. A key outside FIELD_KEYS would reach the record but no column,
// because verarbeitung_schreiben writes only the keys listed there.
const std::vector<Beispiel> STARTER = {
    {
        {"bezeichnung", "Kunden- und Lieferantenverwaltung, Fakturierung"},
        {"zweck", "Abwicklung von Angeboten, Verträgen, Rechnungen und Zahlungen"},
        {"rechtsgrundlage",
         "Art. 6 Abs. 1 lit. b (Vertrag), lit. c (rechtliche Verpflichtung, z. B. UGB/BAO)"},
        {"betroffene", "Kunden, Interessenten, Lieferanten, Ansprechpartner"},
        {"datenkategorien", "Name, Anschrift, Kontaktdaten, Vertrags- und Rechnungsdaten, Bankverbindung"},
        {"besondere", "Nein"},
        {"empfaenger", "Steuerberatung, Banken, Behörden (z. B. Finanzamt)"},
        {"auftragsverarbeiter", "Buchhaltungs-/Cloud-Software, Hosting (AV-Vertrag prüfen)"},
        {"drittland", "Nein (bei Cloud-Diensten prüfen)"},
        {"loeschfrist",
         "Gesetzliche Aufbewahrungsfristen, meist 7 Jahre (BAO/UGB) – Richtwert, bitte prüfen"},
        {"toms",
         "Zugriffsbeschränkung, Passwortrichtlinie, Backups, Verschlüsselung (Verweis auf TOM-Dokument)"},
        {"dsfa", "Nein"},
        {"herkunft", "Bei der betroffenen Person bzw. deren Unternehmen"},
        {"information", "Datenschutzhinweis z. B. in AGB, Angebot oder auf der Website (prüfen)"},
    },
    {
        {"bezeichnung", "Personalverwaltung und Lohnverrechnung"},
        {"zweck", "Durchführung des Dienstverhältnisses, Lohn- und Gehaltsabrechnung, Meldungen an Behörden"},
        {"rechtsgrundlage",
         "Art. 6 Abs. 1 lit. b, lit. c; für Gesundheitsdaten (z. B. Krankenstand) Art. 9 Abs. 2 lit. b"},
        {"betroffene", "Mitarbeiter, ggf. Angehörige (z. B. Familienbonus, Versicherung)"},
        {"datenkategorien",
         "Stammdaten, Kontaktdaten, Gehaltsdaten, Arbeitszeiten, Sozialversicherungsdaten, Krankenstände"},
        {"besondere", "Ja"},
        {"empfaenger", "Lohnverrechnung/Steuerberatung, Sozialversicherung, Finanzamt, Banken"},
        {"auftragsverarbeiter", "Lohnverrechnungs-/Zeiterfassungssoftware (AV-Vertrag prüfen)"},
        {"drittland", "Nein (bei Cloud-Diensten prüfen)"},
        {"loeschfrist",
         "Gesetzliche Aufbewahrungsfristen (u. a. BAO, ASVG), meist 7 Jahre – Richtwert, bitte prüfen"},
        {"toms", "Eingeschränkter Zugriff (nur Personalverantwortliche), verschlossene Ablage, Backups"},
        {"dsfa", "Prüfen"},
        {"information", "Datenschutzinformation für Mitarbeiter, z. B. bei Eintritt (prüfen)"},
        {"betriebsvereinbarung",
         "Bei Zeiterfassung/Personaldatensystemen prüfen (§ 96a ArbVG bzw. ohne Betriebsrat § 10 AVRAG)"},
    },
    {
        {"bezeichnung", "Website und Kontaktformular"},
        {"zweck", "Bereitstellung der Website, Beantwortung von Anfragen, Reichweitenmessung"},
        {"rechtsgrundlage",
         "Art. 6 Abs. 1 lit. f (berechtigtes Interesse); lit. a (Einwilligung) für nicht notwendige "
         "Cookies/Tracking (§ 165 Abs. 3 TKG 2021)"},
        {"betroffene", "Websitebesucher, Anfragende"},
        {"datenkategorien", "IP-Adresse, Logfiles, Inhalte von Kontaktanfragen, ggf. Cookie-/Tracking-Daten"},
        {"besondere", "Nein"},
        {"empfaenger", "Hosting-Anbieter, ggf. Analyse- und Tool-Anbieter"},
        {"auftragsverarbeiter", "Hosting, ggf. Analyse-/Mailing-Tools (AV-Vertrag prüfen)"},
        {"drittland", "Bei US-Diensten prüfen (EU-U.S. Data Privacy Framework / Standardvertragsklauseln)"},
        {"loeschfrist",
         "Logfiles z. B. 30–90 Tage; Anfragen bis Erledigung, danach nach Bedarf – Richtwert, bitte prüfen"},
        {"toms", "HTTPS, aktuelle Software, Zugriffsbeschränkung, Backups"},
        {"dsfa", "Nein"},
        {"information", "Datenschutzerklärung auf der Website"},
        {"einwilligung", "Cookie-Banner/Consent-Tool protokolliert Einwilligungen und Widerruf (prüfen)"},
    },
    {
        {"bezeichnung", "Videoüberwachung (Bildverarbeitung)"},
        {"zweck",
         "Schutz von Eigentum und Personen, Verhinderung und Aufklärung von Straftaten (z. B. Einbruch, "
         "Vandalismus)"},
        {"rechtsgrundlage",
         "Art. 6 Abs. 1 lit. f (berechtigtes Interesse); §§ 12, 13 DSG (Bildaufnahmen) – "
         "Anwendbarkeit/aktuellen Stand prüfen"},
        {"betroffene", "Kunden, Besucher, Lieferanten, Mitarbeiter, Passanten im Aufnahmebereich"},
        {"datenkategorien", "Bildaufnahmen (Video), Zeitstempel, ggf. Kfz-Kennzeichen; keine Tonaufnahmen"},
        {"besondere", "Nein"},
        {"empfaenger", "Nur bei Anlass: Polizei/Staatsanwaltschaft, Versicherung, Rechtsvertretung"},
        {"auftragsverarbeiter",
         "Ggf. Sicherheits-/Wartungsfirma, Cloud-Speicher des Kameraherstellers (AV-Vertrag prüfen)"},
        {"drittland", "Nein (bei Cloud-Kameras prüfen)"},
        {"loeschfrist",
         "72 Stunden; längere Aufbewahrung nur bei konkretem Anlass, begründet und protokolliert (§ 13 Abs. "
         "3 DSG) – Richtwert, bitte prüfen"},
        {"toms",
         "Kennzeichnung der Überwachung (§ 13 Abs. 5 DSG), Protokollierung der Zugriffe (§ 13 Abs. 2 DSG), "
         "Zugriff nur für Berechtigte, verschlüsselte Speicherung, Aufnahmebereich auf eigene Flächen "
         "beschränkt"},
        {"dsfa", "Prüfen"},
        {"herkunft", "Aufnahme der betroffenen Personen im Aufnahmebereich"},
        {"information",
         "Hinweisschild beim Zugang, ausführliche Informationen nach Art. 13 z. B. per Aushang/Website"},
        {"interessenabwaegung",
         "Schutz vor Einbruch/Vandalismus; keine Überwachung von Arbeitsplätzen oder Aufenthaltsräumen – "
         "Abwägung dokumentieren"},
        {"automatisiert", "Nein"},
        {"ki_einsatz", "Keine (bei KI-Funktionen wie Gesichts- oder Verhaltenserkennung gesondert prüfen)"},
        {"betriebsvereinbarung",
         "Werden Mitarbeiter erfasst: Betriebsvereinbarung (§ 96 Abs. 1 Z 3 ArbVG) bzw. ohne Betriebsrat "
         "Zustimmung (§ 10 AVRAG); Bildaufnahmen zur Mitarbeiterkontrolle sind unzulässig (§ 12 Abs. 4 DSG)"},
    },
};

// Works in layers in which the later assignment wins: blank record, catalogue defaults, example
// texts, then the two fixed values. The order of the steps is therefore part of the result. The
// route saves this record without passing it through validate, so a text given for a select field
// has to match one of its options letter for letter.
Datensatz starter_datensatz(size_t i) {
  Datensatz d = leerer_eintrag();
  // Gives every catalogue field a definite value, so a key the example leaves out is still saved
  // as a valid choice or as empty text. For the second example, herkunft gets its value here and
  // nowhere later.
  for (const auto& f : FIELDS) d[f.key] = f.kind == FeldArt::select ? f.options.front() : std::string();
  // Has to follow the defaults, which would otherwise wipe the texts out. at() throws
  // std::out_of_range for a position beyond the list, so a wrong index never yields a half-filled
  // record.
  for (const auto& [key, text] : STARTER.at(i)) d[key] = text;
  // Set after both loops so that neither a select default nor an example text can decide the
  // status.
  d["status"] = "Entwurf";
  // Replaces whatever notizen held before, so a note written into an example above would not
  // survive.
  d["notizen"] = BEISPIEL_NOTIZ;
  return d;
}

}  // namespace taverdo
