// The update package for publishing a new version (--update-paket): the
// program file deflated into a ZIP archive, with the instructions beside it.
#include "update/paket.h"

#include <zip.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/pfad.h"
#include "server/konsole.h"
#include "server/konstanten.h"
#include "update/dateien.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

constexpr const char* OPTION = "--update-paket";

// The steps on the maker's web site; the publishing plug-in, not this
// program, computes the checksum and writes the update information.
std::string anleitung() {
  const std::string v = APP_VERSION;
  return std::string("\xEF\xBB\xBF") + "So wird Version " + v + " veröffentlicht:\r\n\r\n" +
         "1. Im Verwaltungsbereich der Website von " + HERSTELLER + " das Plug-in „" + PROGRAMMNAME +
         "-Update“ öffnen.\r\n" + "2. Unter „ZIP-Datei“ die eben erstellte Datei " + PROGRAMMNAME + "-" + v +
         ".zip wählen und unter „Was ist neu“ eine kurze Notiz eintragen.\r\n" +
         "3. „Update veröffentlichen“ drücken. Das Plug-in prüft die Datei und führt einen Selbsttest "
         "aus.\r\n";
}

void zip_schreiben(const std::string& programm, const std::string& zip_pfad) {
  int code = 0;
  zip_t* archiv = zip_open(zip_pfad.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archiv) {
    zip_error_t fehler;
    zip_error_init_with_code(&fehler, code);
    std::string text = zip_error_strerror(&fehler);
    zip_error_fini(&fehler);
    throw std::runtime_error("Die ZIP-Datei „" + zip_pfad + "“ konnte nicht angelegt werden (" + text + ").");
  }
  auto abbrechen = [&](const std::string& was) {
    std::string text = zip_strerror(archiv);
    zip_discard(archiv);
    throw std::runtime_error(was + " (" + text + ").");
  };
  zip_source_t* quelle = zip_source_file(archiv, programm.c_str(), 0, -1);
  if (!quelle) abbrechen("Die Programmdatei „" + programm + "“ konnte nicht gelesen werden");
  zip_int64_t index =
      zip_file_add(archiv, paket_eintrag().c_str(), quelle, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(quelle);
    abbrechen("Die Programmdatei konnte nicht ins Paket aufgenommen werden");
  }
  // zlib's default level: the highest one takes twice as long for a
  // fraction of a per cent.
  if (zip_set_file_compression(archiv, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0)
    abbrechen("Die Kompression lässt sich nicht einstellen");
  if (zip_close(archiv) != 0) abbrechen("Die ZIP-Datei „" + zip_pfad + "“ konnte nicht geschrieben werden");
}

}  // namespace

std::string update_paket_erstellen(const std::string& programm) {
  fs::path ordner = plattform::pfad(programm).parent_path() / "update";
  fs::create_directories(ordner);
  const std::string zip_pfad = plattform::pfadtext(ordner / (std::string(PROGRAMMNAME) + "-" + APP_VERSION + ".zip"));
  zip_schreiben(programm, zip_pfad);
  datei_ersetzen_mit(plattform::pfadtext(ordner / "ANLEITUNG.txt"), anleitung());
  return plattform::pfadtext(ordner);
}

int update_paket_befehl(const std::vector<std::string>& args) {
  size_t i = 1;
  while (i < args.size() && args[i] != OPTION) ++i;
  if (i + 1 >= args.size())
    fehler_beenden(std::string("Bitte nach ") + OPTION + " den Pfad der Programmdatei angeben.");
  std::error_code ec;
  // A path typed at the console counts from the console's folder.
  fs::path datei = fs::absolute(plattform::pfad(args[i + 1]), ec).lexically_normal();
  if (ec || !fs::is_regular_file(datei, ec))
    fehler_beenden("Die Programmdatei „" + args[i + 1] + "“ gibt es nicht.");
  std::string ordner;
  try {
    ordner = update_paket_erstellen(plattform::pfadtext(datei));
  } catch (const std::exception& e) {
    fehler_beenden(e.what());
  }
  std::cout << "Update-Paket " << APP_VERSION << " erstellt: " << ordner << std::endl;
  return 0;
}

}  // namespace taverdo
