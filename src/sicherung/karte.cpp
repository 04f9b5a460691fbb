// The setup card "Sicherungen": what is kept where, and the list of backups
// with their download and restore.
#include "sicherung/karte.h"

#include <cstdio>
#include <exception>
#include <iterator>

#include "common/datum.h"
#include "common/text.h"
#include "platform/laufwerk.h"
#include "server/pfade.h"
#include "sicherung/aufbewahrung.h"
#include "sicherung/bestand.h"
#include "sicherung/taeglich.h"

namespace taverdo {

namespace {

// Turns an empty string into the boolean false, so a missing text is a different value from a
// shown one.
Daten text_oder_nichts(const std::string& s) { return s.empty() ? Daten(false) : Daten(s); }

}  // namespace

// Divides by 1024 until the value fits its unit, so 1536 becomes "1,5 KB"; below 1024 the count
// stays whole.
std::string groesse_text(std::uintmax_t bytes) {
  if (bytes == 1) return "1 Byte";
  if (bytes < 1024) return std::to_string(bytes) + " Bytes";
  const char* einheiten[] = {"KB", "MB", "GB", "TB"};
  double wert = static_cast<double>(bytes) / 1024;
  size_t i = 0;
  // The bound on i stops at the last unit, so 5120 TB stays "5120,0 TB" instead of reading past
  // the array.
  while (wert >= 1024 && i + 1 < std::size(einheiten)) {
    wert /= 1024;
    ++i;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", wert);
  std::string s = text;
  for (auto& c : s)
    if (c == '.') c = ',';
  return s + " " + einheiten[i];
}

Daten sicherungen_werte() {
  const std::string db_pfad = DB_PATH();
  const std::string ordner = sicherungs_ordner(db_pfad);
  Daten d;
  d.set("ordner", ordner);
  d.set("taeglich", std::to_string(TAEGLICH_BEHALTEN));
  d.set("woechentlich", std::to_string(WOECHENTLICH_BEHALTEN));
  // The state is replaced as a whole, so holding this one pointer keeps the error and its time
  // from the same attempt, even if the thread stores a new one meanwhile.
  auto stand = automatik_stand();
  d.set("auto_fehler", text_oder_nichts(stand->fehler));
  d.set("auto_fehler_zeit", zeit_anzeige(stand->fehler_zeit));

  std::vector<Sicherung> liste;
  std::string lesefehler;
  // A failed listing must not take the whole card down: liste stays empty and lesefehler tells
  // this case from a folder without backups.
  try {
    liste = sicherungen(ordner);
  } catch (const std::exception& e) {
    lesefehler = e.what();
  }
  d.set("lesefehler", text_oder_nichts(lesefehler));
  std::uintmax_t summe = 0;
  Daten zeilen(Daten::type::list);
  for (const auto& s : liste) {
    summe += s.groesse;
    Daten z;
    z.set("name", s.name);
    z.set("zeit", stempel_anzeige(s.stempel));
    z.set("art", sicherungs_art(s.grund));
    z.set("groesse", groesse_text(s.groesse));
    z.set("link", "/einrichtung/sicherung/datei/" + prozent_kodieren(s.name));
    zeilen.push_back(z);
  }
  d.set("hat_liste", !liste.empty());
  d.set("liste", zeilen);
  // Takes the first entry as the latest, which relies on sicherungen() returning the newest first.
  d.set("letzte", liste.empty() ? Daten(false)
                                : Daten(stempel_anzeige(liste.front().stempel) + " (" +
                                        sicherungs_art(liste.front().grund) + ")"));
  d.set("anzahl", liste.size() == 1 ? std::string("1 Sicherung") : std::to_string(liste.size()) + " Sicherungen");
  d.set("groesse", groesse_text(summe));
  d.set("gleiches_laufwerk", plattform::gleiches_laufwerk(ordner, db_pfad));
  return d;
}

}  // namespace taverdo
