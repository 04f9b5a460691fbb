// Database selection. The session key belongs to the database, so a switch
// signs out every browser; the administrators of the old file are carried
// into a new one with their hash strings, so their passwords keep working.
#include "setup/datenbankwahl.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "common/fehlertext.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/schema.h"
#include "setup/dateidialog.h"
#include "setup/einrichtung.h"
#include "setup/ersteinrichtung.h"
#include "users/benutzer.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

const char* NUR_AM_SERVER = "Der Dateidialog ist nur direkt am Server verfügbar. Bitte den Pfad eintippen.";
const char* KEIN_PFAD = "Bitte einen Pfad angeben.";
const char* KEIN_ADMIN =
    "Diese Datenbank hat noch keinen Admin. Bitte zuerst mit „--admin-passwort“ am Server einen Admin "
    "anlegen.";
const char* QUELLE_EINRICHTUNG = "in der Einrichtung gewählt";

std::string art_aus(const Anfrage& a) { return a.form("art") == "neu" ? "neu" : "oeffnen"; }

std::string dialog_fehler(const std::string& e) {
  return "Der Dateidialog konnte nicht geöffnet werden (" + e + "). Bitte den Pfad eintippen.";
}

std::string existiert_bereits(const std::string& pfad) {
  return "„" + pfad +
         "“ existiert bereits und wird nicht überschrieben. Zum Weiterverwenden „Vorhandene Datenbank "
         "öffnen“ "
         "wählen.";
}

std::string wechsel_fehler(const std::string& e) {
  std::cerr << "Datenbankwahl: " << e << std::endl;
  return "Die Datenbank konnte nicht angelegt/geöffnet werden (" + systemtext_fuer_seite(e) + ").";
}

// A new database may only go where nothing is yet, or into an empty file
// (0 bytes). Anything else, a folder included, stays as it is.
bool belegt(const std::string& pfad) {
  std::error_code ec;
  const fs::path p = plattform::pfad(pfad);
  if (!fs::exists(p, ec)) return false;
  if (!fs::is_regular_file(p, ec)) return true;
  auto groesse = fs::file_size(p, ec);
  return ec || groesse != 0;
}

// Refused as a GET of /einrichtung refuses: sign-in for nobody, the
// forbidden page for a user without the administrator flag.
void wie_einrichtungsseite(Anfrage& a) {
  if (!angemeldet_row()) {
    umleiten(a, "/login?weiter=/einrichtung");
    return;
  }
  verweigert();
}

// The administrators of the active database, with everything that makes
// their sign-in: name, hash string, flag and creation time.
db::Zeilen admins_lesen(Anfrage& a) {
  return a.db().abfragen("SELECT name, pw_hash, admin, created FROM benutzer WHERE admin <> 0 ORDER BY id");
}

// Schema set-up on the target, then the administrators carried into a new
// file, or the test that an existing one has an administrator. A message
// when the target may not be used; database errors are thrown.
std::optional<std::string> ziel_vorbereiten(const std::string& pfad, bool neu, const db::Zeilen& admins) {
  init_db(pfad);
  auto con = verbinden(pfad);
  if (!neu) {
    if (!con.eine("SELECT 1 FROM benutzer WHERE admin <> 0 LIMIT 1")) return std::string(KEIN_ADMIN);
    return std::nullopt;
  }
  for (const auto& z : admins) {
    const std::string name = z.text("name");
    // The NOCASE column makes the existence test ignore ASCII case.
    con.ausfuehren(
        "INSERT INTO benutzer (name, pw_hash, admin, created) SELECT ?, ?, ?, ? "
        "WHERE NOT EXISTS (SELECT 1 FROM benutzer WHERE name = ?)",
        {name, z.text("pw_hash"), z.zahl("admin"), z.text("created"), name});
  }
  con.commit();
  return std::nullopt;
}

}  // namespace

void einrichtung_dialog(Anfrage& a) {
  const std::string art = art_aus(a);
  const std::string feld = a.form("pfad");
  const bool erst = ersteinrichtung_noetig();
  const bool berechtigt = erst || ist_admin();
  if (!berechtigt) {
    wie_einrichtungsseite(a);
    return;
  }
  // The dialog opens on the server's screen: from another computer nobody
  // would see it, and the request would wait for it.
  if (!ist_lokal(a)) {
    einrichtung_seite(a, {}, NUR_AM_SERVER, feld, art, 403);
    return;
  }
  std::string bezug = eingegebener_pfad(feld);
  if (bezug.empty()) bezug = DB_PATH();
  std::string gewaehlt;
  try {
    gewaehlt = datei_dialog(art, plattform::pfadtext(plattform::pfad(bezug).parent_path()));
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, dialog_fehler(e.what()), feld, art, 200);
    return;
  }
  // Cancelled: back with what had been typed.
  if (gewaehlt.empty()) gewaehlt = feld;
  umleiten(a, "/einrichtung?pfad=" + prozent_kodieren(gewaehlt) + "&art=" + art);
}

void einrichtung_datenbank(Anfrage& a) {
  if (!ist_admin()) verweigert();
  const std::string art = art_aus(a);
  const bool neu = art == "neu";
  const std::string pfad = eingegebener_pfad(a.form("pfad"));
  if (pfad.empty()) {
    einrichtung_seite(a, {}, KEIN_PFAD, {}, art);
    return;
  }
  if (neu && belegt(pfad)) {
    einrichtung_seite(a, {}, existiert_bereits(pfad), pfad, art);
    return;
  }
  if (auto f = datenbank_pruefen(pfad, neu)) {
    einrichtung_seite(a, {}, *f, pfad, art);
    return;
  }
  const db::Zeilen admins = admins_lesen(a);

  // Nothing is switched or remembered before the target has passed; then
  // switching comes first, so a failure to remember leaves the target
  // active for this run.
  std::optional<std::string> fehler;
  try {
    fehler = ziel_vorbereiten(pfad, neu, admins);
    if (!fehler) {
      datenbank_aktivieren(pfad, QUELLE_EINRICHTUNG);
      datenbank_merken(pfad);
    }
  } catch (const std::exception& e) {
    fehler = wechsel_fehler(e.what());
  }
  if (fehler) {
    einrichtung_seite(a, {}, *fehler, pfad, art);
    return;
  }
  // The cookie was signed with the old database's key; the new one has its
  // own, so every other browser is signed out as well.
  a.sitzung.werte.clear();
  a.sitzung.geaendert = true;
  umleiten(a, "/login");
}

}  // namespace taverdo
