// Installing a newer program file: download, checksum, unpacking, signature
// comparison, database backup and the exchange beside the running file.
// Nothing is exchanged before every check has passed.
#include "update/installation.h"

#include <httplib.h>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "common/krypto.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "platform/sockel.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "sicherung/bestand.h"
#include "update/abruf.h"
#include "update/konstanten.h"
#include "update/paket.h"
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
  auto rechte = fs::status(plattform::pfad(d.datei), ec).permissions();
  if (!ec) fs::permissions(plattform::pfad(d.neu), rechte, ec);
  if (ec) systemfehler(ec);
}

// A query that fails ends the update with its message.
Signatur signatur_von(const std::string& pfad) {
  try {
    return signatur(pfad, SIGNATUR_ZEITLIMIT);
  } catch (const std::runtime_error& e) {
    throw UpdateFehler(e.what());
  }
}

void signatur_pruefen(const Programmdateien& d) {
  Signatur laufend = signatur_von(d.datei);
  if (laufend.status != "Valid") return;
  if (!signatur_passt(laufend, signatur_von(d.neu)))
    throw UpdateFehler("Die neue Version ist nicht mit demselben Zertifikat signiert – Update abgebrochen.");
}

std::mutex g_fehler_mutex;
std::string g_installationsfehler;

// The program file as it was before the exchange: the new file goes, the
// old one comes back under its name.
void zuruecktauschen(const Programmdateien& d) {
  const fs::path datei = dateipfad(d.datei), alt = dateipfad(d.alt);
  std::error_code ec;
  fs::remove(datei, ec);
  fs::rename(alt, datei, ec);
  if (ec) systemfehler(ec);
}

// The loopback port of the successor's answer, held from the choice until
// the hand-over is over. A port the system hands out for binding to port 0
// comes from the range it also takes the local ports of outgoing
// connections from: released before the successor binds it, on a busy
// server it could be taken by one of them in between. Bound here (not
// listening) it is skipped by every outgoing connection, and the successor
// binds it beside this socket with SO_REUSEADDR. Windows takes a listening
// port exclusively (SO_EXCLUSIVEADDRUSE): there it is released before the
// successor starts.
class Probeport {
 public:
  Probeport() {
    s_ = socket(AF_INET, SOCK_STREAM, 0);
    if (s_ == INVALID_SOCKET) throw std::runtime_error("kein Socket");
    int ja = 1;
    setsockopt(s_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&ja), sizeof ja);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t laenge = sizeof a;
    if (bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s_, reinterpret_cast<sockaddr*>(&a), &laenge) == 0)
      port_ = ntohs(a.sin_port);
    if (port_ == 0) {
      freigeben();
      throw std::runtime_error("kein freier Port");
    }
    if (plattform::PORT_EXKLUSIV) freigeben();
  }
  ~Probeport() { freigeben(); }
  Probeport(const Probeport&) = delete;
  Probeport& operator=(const Probeport&) = delete;
  int port() const { return port_; }

 private:
  void freigeben() {
    if (s_ == INVALID_SOCKET) return;
    plattform::sockel_freigeben(s_);
    s_ = INVALID_SOCKET;
  }
  socket_t s_ = INVALID_SOCKET;
  int port_ = 0;
};

// The version that answers /status on the loopback port, or empty.
std::string antwortende_version(int port) {
  httplib::Client c("127.0.0.1", port);
  // A busy machine may be slow to give the successor's threads a turn; a
  // failed attempt is simply made again.
  c.set_connection_timeout(std::chrono::seconds(2));
  c.set_read_timeout(std::chrono::seconds(5));
  auto r = c.Get("/status");
  if (!r || r->status != 200) return {};
  auto j = nlohmann::json::parse(r->body, nullptr, false);
  if (!j.is_object() || !j.contains("version") || !j["version"].is_string()) return {};
  return j["version"].get<std::string>();
}

}  // namespace

std::string update_installationsfehler() {
  std::lock_guard l(g_fehler_mutex);
  return g_installationsfehler;
}

void update_nachfolger_starten(const std::string& version) {
  const Programmdateien d = programmdateien(programm_datei());
  std::string grund;
  long pid = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    const Probeport probeport;
    const int port = probeport.port();
    pid = nachfolger_starten({STARTPROBE + std::to_string(port)});
    const auto bis = start + PROBE_ANTWORT_FRIST;
    while (true) {
      if (antwortende_version(port) == version) {
        {
          std::lock_guard l(g_fehler_mutex);
          g_installationsfehler.clear();
        }
        programm_beenden();
        return;
      }
      if (!plattform::prozess_laeuft(pid)) {
        grund = "sie hat sich gleich wieder beendet";
        break;
      }
      if (std::chrono::steady_clock::now() >= bis) {
        grund = "sie hat nicht rechtzeitig geantwortet";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  } catch (const std::exception& e) {
    grund = e.what();
  }
  plattform::prozess_abbrechen(pid);
  std::string text = "Die neue Version " + version + " ist nicht gestartet (" + grund + ").";
  // The console also says how long the successor had.
  std::cerr
      << "WARNUNG: Update auf " << version << ": die neue Version (Prozess " << pid
      << ") ist nicht gestartet (" << grund << ", nach "
      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
      << " s)." << std::endl;
  try {
    zuruecktauschen(d);
    text += " Die bisherige Programmdatei ist wiederhergestellt und läuft weiter; die Datenbanksicherung bleibt.";
  } catch (const std::exception& e) {
    text += " Die bisherige Programmdatei konnte nicht zurückgelegt werden (" + std::string(e.what()) + "): " + d.alt +
            " von Hand in " + d.datei + " umbenennen. Dieses Programm läuft weiter.";
  }
  {
    std::lock_guard l(g_installation);
    g_installiert = false;
  }
  {
    std::lock_guard l(g_fehler_mutex);
    g_installationsfehler = text;
  }
  throw UpdateFehler(text);
}

bool signatur_passt(const Signatur& laufend, const Signatur& neu) {
  if (laufend.status != "Valid") return true;
  return neu.status == "Valid" && !neu.fingerabdruck.empty() &&
         lower_ascii(neu.fingerabdruck) == lower_ascii(laufend.fingerabdruck);
}

void programm_tauschen(const Programmdateien& d) {
  const fs::path datei = plattform::pfad(d.datei), alt = plattform::pfad(d.alt), neu = plattform::pfad(d.neu);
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
    download = holen(info.url, UPDATE_MAX_GROESSE, update_einstellung().url);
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
    fs::remove(plattform::pfad(d.neu), ec);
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
