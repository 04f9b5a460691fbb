// The actions of the card "Sicherungen", administrators only: a backup now,
// the download of the live database and of a backup, and restoring from a
// backup or an uploaded file.
#include <cctype>
#include <optional>

#include "common/datum.h"
#include "common/text.h"
#include "documents/dateiname.h"
#include "platform/datei.h"
#include "platform/zeit.h"
#include "register/mandant.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "setup/einrichtung.h"
#include "setup/routen.h"
#include "sicherung/bestand.h"
#include "sicherung/kopie.h"
#include "sicherung/taeglich.h"
#include "sicherung/wiederherstellung.h"
#include "users/benutzer.h"
#include "users/login.h"

namespace taverdo {

namespace {

constexpr const char* DB_TYP = "application/vnd.sqlite3";
constexpr size_t NAME_HOECHSTENS = 120;

void herunterladen(Anfrage& a, const std::string& name, std::string inhalt) {
  a.res.status = 200;
  a.res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  a.res.set_header("Cache-Control", "no-store");
  a.res.set_content(std::move(inhalt), DB_TYP);
}

// A message as a sentence, so that a following sentence can be appended.
std::string satz(std::string s) {
  if (!s.empty() && s.back() != '.' && s.back() != '!' && s.back() != '?') s += '.';
  return s;
}

// The name the browser sent, without any folder part.
std::string anzeige_name(const std::string& gesendet) {
  std::string s = utf8_bereinigen(gesendet);
  auto p = s.find_last_of("/\\");
  if (p != std::string::npos) s = s.substr(p + 1);
  return utf8_anfang(s, NAME_HOECHSTENS);
}

// The uploaded name as the end of a file name: ASCII only, its ending kept,
// so that the validity check judges the ending the administrator chose.
std::string datei_ende(const std::string& name) {
  std::string s;
  for (unsigned char c : name)
    s += (std::isalnum(c) && c < 0x80) || c == '.' || c == '-' ? static_cast<char>(c) : '_';
  if (s.size() > 60) s = s.substr(s.size() - 60);
  return s.empty() ? "datei" : s;
}

std::string anzahl(long long n, const std::string& eins, const std::string& mehrere) {
  return std::to_string(n) + " " + (n == 1 ? eins : mehrere);
}

// POST /einrichtung/sicherung: a backup now.
void jetzt_sichern(Anfrage& a) {
  if (!ist_admin()) verweigert();
  std::string pfad;
  try {
    pfad = datenbank_sichern(GRUND_MANUELL);
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, satz(std::string("Sicherung fehlgeschlagen: ") + e.what()) +
                                 " Die Datenbank ist unverändert.");
    return;
  }
  // Copies can be written again: the failed automatic one need not wait.
  if (!automatik_stand()->fehler.empty()) taegliche_sicherung_anstossen();
  einrichtung_seite(a, "Sicherung gespeichert: „" + pfad + "“.");
}

// GET /einrichtung/sicherung/datenbank: the live database as it is now.
void datenbank_herunterladen(Anfrage& a) {
  if (!ist_admin()) verweigert();
  std::string firma;
  if (auto m = das_unternehmen(a.db())) firma = wert(*m, "name");
  std::string inhalt;
  try {
    inhalt = datenbank_bytes(DB_PATH());
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, satz(std::string("Herunterladen nicht möglich: ") + e.what()), "", "oeffnen", 500);
    return;
  }
  herunterladen(a, slug(firma) + "_" + iso_tag(heute()) + ".db", std::move(inhalt));
}

// GET /einrichtung/sicherung/datei/{name}: one backup of the folder, like
// the live database without the session key.
void datei_herunterladen(Anfrage& a) {
  if (!ist_admin()) verweigert();
  auto s = sicherung_finden(sicherungs_ordner(DB_PATH()), a.pfad_params["name"]);
  if (!s) nicht_gefunden();
  std::string inhalt;
  try {
    inhalt = datenbank_bytes(s->pfad);
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, satz(std::string("Herunterladen nicht möglich: ") + e.what()), "", "oeffnen", 500);
    return;
  }
  herunterladen(a, s->name, std::move(inhalt));
}

// POST /einrichtung/sicherung/wiederherstellen: a backup (field "name") or
// an uploaded file (field "datei") becomes the register.
void wiederherstellen_aktion(Anfrage& a) {
  if (!ist_admin()) verweigert();
  const std::string ordner = sicherungs_ordner(DB_PATH());
  std::optional<Zwischendatei> hochgeladen;
  std::string pfad, anzeige, was;
  const bool upload = a.req.has_file("datei") && a.req.get_file_value("datei").filename.size() > 0;
  if (upload) {
    const auto& f = a.req.get_file_value("datei");
    anzeige = anzeige_name(f.filename);
    try {
      hochgeladen.emplace(ordner, datei_ende(anzeige));
      datei_ersetzen_mit(hochgeladen->pfad(), f.content);
    } catch (const std::exception& e) {
      einrichtung_seite(a, {}, satz(std::string("Die hochgeladene Datei lässt sich nicht ablegen: ") + e.what()) +
                                   " Die Datenbank ist unverändert.");
      return;
    }
    pfad = hochgeladen->pfad();
    was = "die hochgeladene Datei „" + anzeige + "“";
  } else if (auto s = sicherung_finden(ordner, a.form("name"))) {
    pfad = s->pfad;
    anzeige = s->name;
    was = "die Sicherung vom " + stempel_anzeige(s->stempel) + " (" + sicherungs_art(s->grund) + ")";
  } else {
    einrichtung_seite(a, {}, a.form("name").empty() ? "Bitte eine Sicherung oder eine Datei auswählen."
                                                    : "Diese Sicherung gibt es nicht (mehr).");
    return;
  }

  // The page's own connection must not hold the database while it is
  // replaced.
  a.db_schliessen();
  Wiederhergestellt w;
  try {
    w = wiederherstellen(pfad, anzeige);
  } catch (const std::exception& e) {
    einrichtung_seite(a, {}, "Nicht wiederhergestellt: " + satz(e.what()) + " Die Datenbank ist unverändert.");
    return;
  }
  std::string stand = anzahl(w.eintraege, "Verarbeitungstätigkeit", "Verarbeitungstätigkeiten") + ", " +
                      anzahl(w.benutzer, "Benutzer", "Benutzer");
  if (!w.unternehmen.empty()) stand = "Unternehmen „" + w.unternehmen + "“, " + stand;
  // The new key has signed everybody out, this browser too.
  a.sitzung.werte.clear();
  a.sitzung.geaendert = true;
  LoginSeite seite;
  seite.weiter = "/einrichtung";
  seite.meldung = "Wiederhergestellt: " + was + " – " + stand + ". Der vorherige Stand ist gesichert unter „" +
                  w.vorher + "“. Alle Benutzer wurden abgemeldet; bitte neu anmelden.";
  login_seite(a, seite);
}

}  // namespace

void sicherung_routen(Router& r) {
  r.post("/einrichtung/sicherung", "einrichtung_sicherung", jetzt_sichern);
  r.get("/einrichtung/sicherung/datenbank", "einrichtung_sicherung_datenbank", datenbank_herunterladen);
  r.get("/einrichtung/sicherung/datei/{name}", "einrichtung_sicherung_datei", datei_herunterladen);
  r.post("/einrichtung/sicherung/wiederherstellen", "einrichtung_sicherung_wiederherstellen",
         wiederherstellen_aktion);
}

}  // namespace taverdo
