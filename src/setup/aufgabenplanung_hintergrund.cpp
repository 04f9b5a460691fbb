// Background operation: the switch of a console instance over to the task,
// the auxiliary process that starts the task once the port is free, and the
// start through the task on a double click.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "server/einstellungen.h"
#include "server/konsole.h"
#include "server/pfade.h"
#include "server/port.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"

namespace taverdo {

namespace {

constexpr int ANTWORT_RUNDEN = 60;

// The environment of the processes started here: no browser, and a
// database named by VVZ_DB found from the program folder as well.
std::vector<plattform::UmgebungAenderung> umgebung_zusatz() {
  std::vector<plattform::UmgebungAenderung> u{{"VVZ_NO_BROWSER", "1"}};
  if (auto db = plattform::umgebung("VVZ_DB"); db && !db->empty()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) u.push_back({"VVZ_DB", absoluter_pfad(*db, plattform::pfadtext(cwd))});
  }
  return u;
}

bool browser_erlaubt() {
  const char* v = std::getenv("VVZ_NO_BROWSER");
  return !(v && *v);
}

}  // namespace

void hintergrund_umstellen() {
  auto u = autostart_umgebung();
  // Throws before any exit is planned: this process then keeps serving.
  u.prozess_starten(
      {programm_datei(), "--aufgabe-starten", "--warte-auf=" + std::to_string(plattform::prozess_id())},
      umgebung_zusatz(), BASE_DIR(), plattform::Fenster::keines);
  u.beenden();
}

bool neustart_ueber_aufgabe() {
  if (!ist_paketiert()) return false;
  // Only a process of the task runs in background operation; asking the
  // Task Scheduler is needed for that one only.
  bool hintergrund = false;
  for (const auto& arg : autostart_umgebung().argumente())
    if (arg == AUTOSTART_ARGUMENTE) hintergrund = true;
  if (!hintergrund) return false;
  AutostartStatus st = autostart_status();
  return st.hintergrund && st.vorhanden && st.passt;
}

bool aufgabe_starten(const std::string& pid_text) {
  warte_auf_prozess(pid_text, 20);
  auf_freien_port_warten(server_einstellungen().port);
  if (schtasks({"/Run", "/TN", AUTOSTART_AUFGABE}).ok) return true;
  // The task did not start: the server comes back in a console window, as
  // it was before the switch.
  try {
    autostart_umgebung().prozess_starten({programm_datei()}, umgebung_zusatz(), BASE_DIR(),
                                         plattform::Fenster::neue_konsole);
  } catch (const std::exception& e) {
    // Nobody sees this process's window; the error stream is all there is.
    std::cerr << "Das Programm konnte nicht gestartet werden: " << e.what() << std::endl;
  }
  return false;
}

bool ueber_aufgabe_starten(int port) {
  if (!ist_paketiert() || !aufgabenplanung_vorhanden()) return false;
  AutostartStatus st = autostart_status();
  if (!(st.vorhanden && st.passt && st.aktiv)) return false;
  std::cout << "Autostart ist eingerichtet – das Programm wird im Hintergrund über die Aufgabenplanung "
               "gestartet …"
            << std::endl;
  auto lauf = schtasks({"/Run", "/TN", AUTOSTART_AUFGABE});
  if (!lauf.ok) {
    std::cout << "Hinweis: Die Aufgabe konnte nicht gestartet werden (" << trim(lauf.fehler) << ")."
              << std::endl;
    std::cout << "Das Programm läuft deshalb in diesem Fenster (Fenster offen lassen). Dauerhaft im "
                 "Hintergrund: Programm einmal mit Rechtsklick → „Als Administrator ausführen“ starten."
              << std::endl;
    return false;
  }
  auto u = autostart_umgebung();
  bool antwortet = false;
  for (int runde = 0; runde < ANTWORT_RUNDEN && !antwortet; ++runde) {
    antwortet = ist_eigene_instanz(port);
    if (!antwortet) u.pause(std::chrono::seconds(1));
  }
  if (!antwortet)
    fehler_beenden(std::string("Die Aufgabe „") + AUTOSTART_AUFGABE +
                   "“ wurde gestartet, aber das Programm antwortet nicht auf Port " + std::to_string(port) +
                   ". Bitte in der Aufgabenplanung den „Letzten Ausführungsstatus“ prüfen.");
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::cout << "Läuft im Hintergrund (" << url << "). Dieses Fenster schließt sich." << std::endl;
  if (browser_erlaubt()) plattform::browser_oeffnen(url);
  return true;
}

}  // namespace taverdo
