// First-run setup: the test whether it is due and the setup itself. Only a
// browser on the server machine may run it, since whoever runs it chooses
// the administrator's password.
#include "setup/ersteinrichtung.h"

#include <exception>
#include <iostream>
#include <mutex>

#include "common/fehlertext.h"
#include "common/text.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/schema.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "setup/benutzerverwaltung.h"
#include "setup/einrichtung.h"
#include "users/benutzer.h"
#include "users/passwort.h"

namespace taverdo {

namespace {

// Serialises the part of first-run setup that creates the database and the
// first administrator.
std::mutex g_ersteinrichtung;

const char* NUR_AM_SERVER =
    "Die Ersteinrichtung ist aus Sicherheitsgründen nur direkt am Server möglich (Browser am Server öffnen).";
const char* FERTIG = "Einrichtung abgeschlossen.";
const char* QUELLE_EINRICHTUNG = "in der Einrichtung gewählt";
const char* AUTOSTART_FERTIG =
    "Autostart eingerichtet. Das Programm wechselt jetzt in den Hintergrundbetrieb (das Konsolenfenster "
    "schließt sich) und startet künftig mit dem Server.";

std::string anlegen_fehler(const std::string& e) {
  std::cerr << "Ersteinrichtung: " << e << std::endl;
  return "Die Datenbank konnte nicht angelegt werden (" + systemtext_fuer_seite(e) +
         "). Besteht Schreibrecht in diesem Ordner?";
}

}  // namespace

bool ersteinrichtung_noetig() { return datenbank_problem().has_value() || !benutzer_vorhanden(); }

std::string eingegebener_pfad(const std::string& feld) {
  std::string p = trim(feld);
  size_t anfang = p.find_first_not_of('"');
  if (anfang == std::string::npos) return {};
  p = p.substr(anfang, p.find_last_not_of('"') - anfang + 1);
  if (trim(p).empty()) return {};
  return absoluter_pfad(p, BASE_DIR());
}

void einrichtung_erst(Anfrage& a) {
  // Somebody finished setup in the meantime: the page then shows what the
  // visitor may see now.
  if (!ersteinrichtung_noetig()) {
    umleiten(a, "/einrichtung");
    return;
  }
  if (!ist_lokal(a)) {
    einrichtung_seite(a, {}, NUR_AM_SERVER, {}, "oeffnen", 403);
    return;
  }
  const std::string name = trim(a.form("name"));
  std::string pfad = eingegebener_pfad(a.form("pfad"));
  if (pfad.empty()) pfad = DB_PATH();
  const std::string pw = a.form("passwort");

  if (!name_gueltig(name)) {
    einrichtung_seite(a, {}, NAME_MELDUNG, pfad, "oeffnen", 200, name);
    return;
  }
  // Both checks run, the password message wins.
  auto fehler = passwort_fehler(pw, a.form("passwort2"));
  const ServerFormular server = server_formular(a);
  if (!fehler) fehler = server.fehler;
  if (fehler) {
    einrichtung_seite(a, {}, *fehler, pfad, "oeffnen", 200, name);
    return;
  }

  // Of two setups submitted at once, whatever paths they chose, only the
  // first creates an administrator: the later one finds it done and is sent
  // to sign-in. Both tests look afresh, on the database active now.
  std::lock_guard sperre(g_ersteinrichtung);
  a.db_schliessen();
  a.problem_cache_gueltig = false;
  if (!ersteinrichtung_noetig()) {
    umleiten(a, "/login");
    return;
  }
  const bool problem = datenbank_problem().has_value();
  if (problem) {
    if (auto f = datenbank_pruefen(pfad, true)) {
      einrichtung_seite(a, {}, *f, pfad, "oeffnen", 200, name);
      return;
    }
  }

  bool neustart = false;
  std::string gespeichert;
  try {
    neustart = server_speichern(server.port, server.netzwerk);
    if (problem) {
      datenbank_aktivieren(pfad, QUELLE_EINRICHTUNG);
      datenbank_merken(pfad);
    }
    // A connection of its own, on the file just made active. The write lock
    // is taken before the test, so of two setups finishing at once only
    // the first creates an administrator.
    auto con = verbinden();
    con.transaktion_beginnen();
    if (con.eine("SELECT 1 FROM benutzer LIMIT 1")) {
      umleiten(a, "/login");
      return;
    }
    gespeichert = benutzer_speichern(con, name, pw, true);
    con.commit();
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, anlegen_fehler(e.what()), pfad, "oeffnen", 200, name);
    return;
  }

  // "Einrichten und anmelden": the new administrator is signed in, on the
  // database just made active, whichever page follows.
  a.problem_cache_gueltig = false;
  a.sitzung.aktiv = true;
  anmelden(gespeichert);

  // A failed autostart never stops the setup: its text goes to the next page.
  std::string autostart_text;
  if (!a.form("autostart").empty() && ist_paketiert() && aufgabenplanung_vorhanden()) {
    std::string fehler = autostart_einrichten();
    if (fehler.empty()) {
      // Background operation: the task starts the program anew, without a
      // window, once this process is gone.
      hintergrund_umstellen();
      neustart_seite(a, server.port, server.netzwerk, AUTOSTART_FERTIG, true, "Einrichtung abgeschlossen");
      return;
    }
    autostart_text =
        "Der Autostart konnte nicht eingerichtet werden: " + fehler + " (später unter Einrichtung → Autostart)";
  }

  if (neustart) {
    neustart_seite(a, server.port, server.netzwerk, autostart_text);
    return;
  }
  // Signed in: the start page, or the setup page with the autostart's error
  // beside its card.
  if (!autostart_text.empty()) {
    einrichtung_seite(a, FERTIG, autostart_text);
    return;
  }
  umleiten(a, "/");
}

}  // namespace taverdo
