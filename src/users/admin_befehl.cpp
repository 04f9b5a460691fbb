// The emergency administrator command --admin-passwort: whoever sits at the
// server creates an administrator or resets a password without a browser.
#include <filesystem>
#include <iostream>

#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "platform/texte.h"
#include "server/konsole.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "users/admin_befehl.h"
#include "users/benutzer.h"
#include "users/passwort.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// Runs as one straight sequence: the database file must exist and pass its check before init_db
// works on it, then come three prompts, and the entries are checked before anything is stored.
// Failures leave through fehler_beenden, which does not return, so each step can rely on the ones
// before it; an aborted prompt ends the same way.
std::string eingabe(const std::string& prompt, bool verbergen) {
  auto zeile = plattform::zeile_lesen(prompt, verbergen);
  if (!zeile) fehler_beenden("Abgebrochen.");
  return *zeile;
}

[[noreturn]] void schreibfehler(const db::Fehler& e) {
  fehler_beenden("Die Datenbank „" + DB_PATH() + "“ konnte nicht geschrieben werden (" + e.what() + ").");
}

}  // namespace

int admin_passwort_setzen() {
  const std::string pfad = DB_PATH();
  std::error_code ec;
  // With ec, a failing file-system query counts as a missing file instead of throwing.
  if (!fs::exists(plattform::pfad(pfad), ec))
    fehler_beenden("Keine Datenbank unter „" + pfad + "“. Bitte zuerst normal starten und einrichten.");
  // A file of another program, or a damaged one, is never written to.
  if (auto problem = datenbank_pruefen(pfad, false)) fehler_beenden(*problem);
  try {
    init_db(pfad);
  } catch (const db::Fehler& e) {
    schreibfehler(e);
  }
  std::cout << "Datenbank: " << pfad << std::endl;

  std::string name = trim(utf8_bereinigen(eingabe("Admin-Benutzername [admin]: ", false)));
  // Blank input, spaces included, selects the default name.
  if (name.empty()) name = "admin";
  std::string pw = eingabe("Neues Passwort (mind. 8 Zeichen, wird nicht angezeigt): ", true);
  std::string pw2 = eingabe("Passwort wiederholen: ", true);

  if (!name_gueltig(name)) fehler_beenden("Ungültiger Benutzername.");
  // The passwords are compared exactly as typed; only the name was trimmed.
  if (auto f = passwort_fehler(pw, pw2)) fehler_beenden(*f);

  std::string gespeichert;
  try {
    auto con = verbinden(pfad);
    // The true also makes an existing ordinary user an administrator. The stored spelling comes
    // back: entering "ADMIN" for a stored "Admin" returns "Admin".
    gespeichert = benutzer_speichern(con, name, pw, true);
    // benutzer_speichern leaves the commit to its caller.
    con.commit();
  } catch (const db::Fehler& e) {
    schreibfehler(e);
  }
  std::cout << "Admin „" << gespeichert << "“ gespeichert. Jetzt " << plattform::PROGRAMMDATEI_NAME
            << " normal starten und anmelden." << std::endl;
  // Called directly rather than through eingabe, so aborting this last prompt still gives exit
  // status 0.
  if (ist_paketiert()) plattform::zeile_lesen("Enter drücken zum Schließen ...", false);
  return 0;
}

}  // namespace taverdo
