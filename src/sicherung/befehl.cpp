// The console command --sicherung ZIEL: a consistent copy of the active
// database for a backup job of the server, with an exit status.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/datum.h"
#include "documents/dateiname.h"
#include "platform/datei.h"
#include "platform/plattform.h"
#include "platform/zeit.h"
#include "register/mandant.h"
#include "server/konsole.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "sicherung/befehl.h"
#include "sicherung/kopie.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

constexpr const char* OPTION = "--sicherung";

// The name of a copy inside a target folder: company and day.
std::string dateiname_fuer_ordner() {
  std::string firma;
  try {
    auto con = verbinden();
    if (auto m = das_unternehmen(con)) firma = wert(*m, "name");
  } catch (...) {
    // The name is a convenience; the copy itself reports real errors.
  }
  return slug(firma) + "_" + iso_tag(heute()) + ".db";
}

}  // namespace

int sicherung_befehl(const std::vector<std::string>& args) {
  size_t i = 1;
  while (i < args.size() && args[i] != OPTION) ++i;
  if (i + 1 >= args.size() || args[i + 1].empty())
    fehler_beenden(std::string("Bitte nach ") + OPTION + " das Ziel angeben (eine Datei oder einen Ordner).");
  const std::string db_pfad = DB_PATH();
  if (auto problem = datenbank_problem()) fehler_beenden("Keine nutzbare Datenbank: " + *problem);

  std::error_code ec;
  // A path typed at the console counts from the console's folder.
  fs::path ziel = fs::absolute(dateipfad(args[i + 1]), ec).lexically_normal();
  if (ec) fehler_beenden("Das Ziel „" + args[i + 1] + "“ ist kein gültiger Pfad.");
  if (fs::is_directory(ziel, ec)) ziel /= dateipfad(dateiname_fuer_ordner());
  if (!fs::is_directory(ziel.parent_path(), ec))
    fehler_beenden("Der Ordner „" + pfadtext(ziel.parent_path()) + "“ existiert nicht.");
  if (plattform::dieselbe_datei(pfadtext(ziel), db_pfad))
    fehler_beenden("Das Ziel ist die Datenbank selbst: „" + db_pfad + "“.");
  try {
    kopie_schreiben(db_pfad, pfadtext(ziel), true);
  } catch (const std::exception& e) {
    fehler_beenden(std::string("Die Sicherung ist fehlgeschlagen: ") + e.what());
  }
  std::cout << "Datenbank gesichert: " << pfadtext(ziel) << std::endl;
  return 0;
}

}  // namespace taverdo
