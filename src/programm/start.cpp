// Start-up: active database, schema update, console commands, port choice,
// banner, browser timer and serving.
#include "programm/start.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "common/text.h"
#include "platform/plattform.h"
#include "platform/texte.h"
#include "programm/routen.h"
#include "server/befehlszeile.h"
#include "server/einstellungen.h"
#include "server/konsole.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/port.h"
#include "server/schema.h"
#include "server/server.h"
#include "server/serverbetrieb.h"
#include "server/startprobe.h"
#include "setup/autostart.h"
#include "sicherung/befehl.h"
#include "sicherung/taeglich.h"
#include "update/paket.h"
#include "update/update.h"
#include "users/admin_befehl.h"

namespace taverdo {

namespace {

bool hat_option(const std::vector<std::string>& args, const std::string& opt) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == opt) return true;
  return false;
}

void banner(const ServerEinstellungen& s, int port) {
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::cout << PROGRAMMNAME << " " << APP_VERSION << " – " << copyright_text() << "\n";
  std::cout << "Läuft. Dieses Fenster offen lassen (Beenden: Strg+C oder Fenster schließen).\n";
  if (s.host != "127.0.0.1") {
    std::cout << "  Für die Benutzer im Netzwerk:  http://" << plattform::rechnername() << ":" << port
              << "\n";
    std::cout << "  " << plattform::firewall_hinweis(port) << "\n";
  }
  std::cout << "  Direkt an diesem Rechner:      " << url << "\n";
  std::cout << "  Datenbank: " << DB_PATH() << "  (" << DB_QUELLE() << ")\n";
  try {
    if (datenbank_problem())
      std::cout << "  Noch nicht eingerichtet – die Ersteinrichtung öffnet sich im Browser.\n";
  } catch (const db::Fehler& e) {
    // Locked by another program: the pages show the database error.
    std::cout << "  Die Datenbank ist gerade nicht lesbar (" << e.what() << ").\n";
  }
  std::cout.flush();
}

bool browser_erlaubt() {
  const char* v = std::getenv("VVZ_NO_BROWSER");
  return !(v && *v);
}

}  // namespace

void schema_beim_start() {
  try {
    if (datenbank_problem()) return;
    init_db();
  } catch (const std::exception& e) {
    // Not a reason to stop: the setup page shows the problem and resolves it.
    std::cerr << "WARNUNG: Datenbank „" << DB_PATH() << "“ konnte nicht aktualisiert werden (" << e.what()
              << ")." << std::endl;
  }
}

int programm_starten(const std::vector<std::string>& args) {
  // Help and a mistyped option touch no database and start nothing.
  if (auto ende = befehlszeile_pruefen(args)) return *ende;
  auto [pfad, quelle] = datenbank_pfad_ermitteln(args);
  aktive_datenbank_setzen(pfad, quelle);
  schema_beim_start();

  konsole_vorbereiten();
  if (hat_option(args, "--admin-passwort")) return admin_passwort_setzen();
  if (hat_option(args, "--update-paket")) return update_paket_befehl(args);
  if (hat_option(args, "--autostart-einrichten")) return autostart_befehl();
  if (hat_option(args, "--aufgabe-starten")) return aufgabe_starten_befehl(args);
  if (hat_option(args, "--sicherung")) return sicherung_befehl(args);

  // After an update the old process serves on until this one answers, and
  // then ends by itself, or ends this one when the answer does not come in
  // time: it decides, so this one waits for it as long as it may wait.
  // Without the probe's port the old process would never hear of this one:
  // ending at once lets it put its own program file back now.
  std::optional<Startprobe> probe;
  if (auto p = startprobe_port(args)) {
    probe.emplace(*p, schutzfragen());
    if (!probe->lauscht()) return 1;
  }

  bool neustart = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (beginnt_mit(args[i], "--warte-auf=")) {
      neustart = true;
      const std::string pid = args[i].substr(std::string("--warte-auf=").size());
      if (probe)
        warte_auf_prozess(pid, static_cast<double>(PROBE_ALTER_PROZESS_FRIST.count()));
      else
        auf_prozess_warten(pid);
    }
  }
  if (hat_option(args, "--ohne-browser")) plattform::umgebung_setzen("VVZ_NO_BROWSER", "1");

  ServerEinstellungen s = server_einstellungen();
  if (neustart) auf_freien_port_warten(s.port);

  PortWahl wahl = port_waehlen(s.port, s.fest);
  std::string url_start = "http://127.0.0.1:";
  if (wahl.port && wahl.laeuft_schon) {
    std::string url = url_start + std::to_string(*wahl.port);
    std::cout << "Das Verzeichnis läuft bereits auf diesem Rechner (" << url
              << ") – es wird nur der Browser geöffnet." << std::endl;
    if (browser_erlaubt()) plattform::browser_oeffnen(url);
    return 0;
  }
  if (!neustart && !hat_option(args, "--ohne-browser") && wahl.port && *wahl.port == s.port) {
    if (aufgabe_anbieten(s.port)) return 0;
  }
  if (!wahl.port) {
    if (s.fest)
      fehler_beenden("Port " + std::to_string(s.port) +
                     " wird bereits von einem anderen Programm verwendet. Bitte das andere Programm beenden "
                     "oder in verzeichnis.ini unter [server] einen anderen „port“ eintragen.");
    fehler_beenden("Die Ports " + std::to_string(s.port) + "–" + std::to_string(s.port + 19) +
                   " sind alle belegt. Bitte mit VVZ_PORT einen freien Port angeben.");
  }
  int port = *wahl.port;
  if (port != s.port)
    std::cout << "Hinweis: Port " << s.port << " ist schon belegt, verwende Port " << port << "."
              << std::endl;

  banner(s, port);
  std::string url = url_start + std::to_string(port);
  if (browser_erlaubt()) {
    std::thread([url] {
      try {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        plattform::browser_oeffnen(url);
      } catch (...) {
        // A browser that cannot be opened is no reason to stop serving.
      }
    }).detach();
  }
  laufend_setzen(port, s.host != "127.0.0.1");
  nach_update_aufraeumen();
  taegliche_sicherung_starten();

  Router router = alle_routen();
  auto svr = server_bauen(router);
  errno = 0;
  if (!svr->bind_to_port(s.host, port)) {
    // A host name that cannot be resolved leaves no system error behind.
    std::string e = errno ? std::strerror(errno) : "Adresse „" + s.host + "“ nicht verwendbar";
    fehler_beenden("Der Server konnte nicht gestartet werden (" + e + "). Ist der Port " +
                   std::to_string(port) +
                   " belegt oder blockiert eine Firewall/Sicherheitssoftware den Zugriff?");
  }
  if (probe) probe->beenden();
  svr->listen_after_bind();
  return 0;
}

}  // namespace taverdo
