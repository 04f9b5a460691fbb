// Installing a newer program file: download, checksum, unpacking, signature
// comparison, database backup and the exchange beside the running file.
// Nothing is exchanged before every check has passed.
#include "update/installation.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/krypto.h"
#include "common/text.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "update/abruf.h"
#include "update/konstanten.h"
#include "update/paket.h"
#include "sicherung/bestand.h"
#include "update/update.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// Two administrators may press the button at the same moment: the second
// waits, and after a finished installation nothing is exchanged again (the
// way back in ".alt" would be lost).
std::mutex g_installation;
bool g_installiert = false;

[[noreturn]] void systemfehler(const std::error_code& ec) { throw std::runtime_error(ec.message()); }

// The new file gets the running file's permissions: on POSIX systems a
// freshly written file could not be started.
void rechte_uebernehmen(const Programmdateien& d) {
  std::error_code ec;
  auto rechte = fs::status(dateipfad(d.datei), ec).permissions();
  if (!ec) fs::permissions(dateipfad(d.neu), rechte, ec);
  if (ec) systemfehler(ec);
}

void signatur_pruefen(const Programmdateien& d) {
  Signatur laufend = signatur(d.datei);
  if (laufend.status != "Valid") return;
  if (!signatur_passt(laufend, signatur(d.neu)))
    throw UpdateFehler("Die neue Version ist nicht mit demselben Zertifikat signiert – Update abgebrochen.");
}

}  // namespace

bool signatur_passt(const Signatur& laufend, const Signatur& neu) {
  if (laufend.status != "Valid") return true;
  return neu.status == "Valid" && !neu.fingerabdruck.empty() &&
         lower_ascii(neu.fingerabdruck) == lower_ascii(laufend.fingerabdruck);
}

void programm_tauschen(const Programmdateien& d) {
  const fs::path datei = dateipfad(d.datei), alt = dateipfad(d.alt), neu = dateipfad(d.neu);
  std::error_code ec;
  fs::remove(alt, ec);
  if (ec) systemfehler(ec);
  fs::rename(datei, alt, ec);
  if (ec) systemfehler(ec);
  fs::rename(neu, datei, ec);
  if (ec) {
    std::error_code zurueck;
    fs::rename(alt, datei, zurueck);
    systemfehler(ec);
  }
}

std::string update_installieren(const UpdateInfo& info) {
  if (!ist_paketiert())
    throw UpdateFehler(
        "Das automatische Update funktioniert nur mit der exe, nicht mit einer Entwicklungsversion.");

  std::lock_guard sperre(g_installation);
  if (g_installiert)
    throw UpdateFehler("Das Update ist bereits installiert, das Programm startet gerade neu.");

  std::string download;
  try {
    download = holen(info.url, UPDATE_MAX_GROESSE);
  } catch (const std::exception& e) {
    throw UpdateFehler(std::string("Download fehlgeschlagen (") + e.what() +
                       "). Internetverbindung des Servers prüfen.");
  }
  if (sha256_hex(download) != lower_ascii(info.sha256))
    throw UpdateFehler("Die Prüfsumme der heruntergeladenen Datei stimmt nicht – Update abgebrochen.");
  std::string programm = exe_aus_paket(std::move(download));

  const Programmdateien d = programmdateien(programm_datei());
  datei_ersetzen_mit(d.neu, programm);
  programm.clear();
  programm.shrink_to_fit();
  try {
    rechte_uebernehmen(d);
    signatur_pruefen(d);
  } catch (...) {
    // A file that failed its test is not left lying beside the program.
    std::error_code ec;
    fs::remove(dateipfad(d.neu), ec);
    throw;
  }

  // A failed backup leaves the new file to the clean-up of the next start;
  // its German text with the database's own reaches the page.
  const std::string sicherung = datenbank_sichern(std::string(GRUND_VOR_UPDATE) + APP_VERSION);
  programm_tauschen(d);
  g_installiert = true;
  return "Version " + info.version + " installiert, Datenbank gesichert unter „" + sicherung + "“.";
}

}  // namespace taverdo
