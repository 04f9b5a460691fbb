// The company ("Unternehmen"): loading it and gathering the data of its page.
// The page's inputs are collected piece by piece (activities, contract set,
// checks, TOM and audit state, starter examples) into MandantSeite, and one
// pure function turns them into the template data.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "register/anhaenge.h"
#include "register/datensatz.h"
#include "server/db.h"
#include "server/vorlagen.h"

namespace taverdo {

// das_unternehmen: the mandant row with the lowest id, or nothing.
std::optional<Datensatz> das_unternehmen(db::Verbindung& con);
// das_unternehmen on the request's connection.
std::optional<Datensatz> das_unternehmen();

// get_mandant: the company with this id; ends the request with 404 otherwise.
Datensatz get_mandant(db::Verbindung& con, std::int64_t mid);
// get_mandant on the request's connection.
Datensatz get_mandant(std::int64_t mid);

// The numeric id of a loaded row (0 when it has none).
std::int64_t datensatz_id(const Datensatz& d);

// A submitted role as stored: anything that is not one of ROLLEN becomes
// "Verantwortlicher".
std::string rolle_oder_standard(const std::string& rolle);

// All activities of the company, ordered by nr as text, then id (one query).
std::vector<Datensatz> mandant_eintraege(db::Verbindung& con, std::int64_t mid);

// Everything the company page shows. luecken and faellig run parallel to
// eintraege.
struct MandantSeite {
  Datensatz mandant;
  std::vector<Datensatz> eintraege;
  std::set<std::int64_t> aktive_avv;             // activities with an active contract
  std::vector<std::string> stamm_luecken;        // labels of missing master data
  std::vector<std::vector<std::string>> luecken; // gap messages per activity
  std::vector<bool> faellig;                     // due for review, per activity
  bool tom_erfasst = false;
  std::optional<std::string> tom_warnung;
  AuditStatus audit;
  size_t fehlende_beispiele = 0;                 // starter examples not yet present
  // Loaded for the browser, the activities are not kept: each is checked and
  // written as it is read, and only the written parts and the counts stay
  // (eintraege, luecken and faellig are empty then).
  struct Geschrieben {
    std::string zeilen, offene;  // verarbeitungen_zeilen and offene_punkte_zeilen
    size_t anzahl = 0, vollstaendig = 0;
  };
  std::optional<Geschrieben> geschrieben;
};

// Gathers the page's inputs for company m with a fixed number of queries,
// whatever the number of activities.
MandantSeite mandant_seite_laden(db::Verbindung& con, Datensatz m);

// The same inputs with the activities written on the fly (see
// MandantSeite::geschrieben): memory bounded by the page, not the register.
MandantSeite mandant_seite_schreiben(db::Verbindung& con, Datensatz m);

// The data of mandant.html (pure; the window title is the company name).
// With teile, the activity rows and open points go there as parts for the
// frame to set in, instead of into the data.
Daten mandant_seite_daten(const MandantSeite& s, Seitenteile* teile = nullptr);
// For the browser, from a page loaded by mandant_seite_schreiben: its
// written parts move into teile.
Daten mandant_seite_daten(MandantSeite&& s, Seitenteile& teile);

// The rows of the activity table and the items of the open-points list, in
// the template's markup with every value escaped.
std::string verarbeitungen_zeilen(const MandantSeite& s);
std::string offene_punkte_zeilen(const MandantSeite& s);
// One row of the table, and one item of the open points (nothing when the
// activity has no gaps), appended to out.
void verarbeitung_zeile_schreiben(std::string& out, const Datensatz& e, size_t luecken, bool faellig);
void offener_punkt_schreiben(std::string& out, const Datensatz& e, const std::vector<std::string>& luecken);

// The role options of a select, the given one chosen.
Daten rollen_liste(const std::string& gewaehlt);

// The data of the welcome page index.html.
Daten willkommen_daten();

}  // namespace taverdo
