// Restart support: the running state LAUFEND, waiting for the old process,
// starting the successor and the timed exits.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "server/einstellungen.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"

namespace taverdo {

namespace {

// Written once by the start-up right before serving, read by request
// threads afterwards.
std::mutex g_laufend_mutex;
std::optional<Laufend> g_laufend;

// Set by the first timed exit: a second restart within the 1.5 seconds
// must not start a second successor.
std::atomic<bool> g_ende_geplant{false};

constexpr auto ENDE_NACH = std::chrono::milliseconds(1500);
constexpr const char* WARTE_AUF = "--warte-auf=";

// The decimal process id of the text, or nothing.
std::optional<std::string> prozess_id(const std::string& text) {
  std::string t = trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty() || t.size() > 18) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  return t;
}

bool ist_datenbankpfad(const std::string& arg) {
  std::string klein = lower_ascii(arg);
  for (const char* endung : DB_ENDUNGEN)
    if (endet_mit(klein, endung)) return true;
  return false;
}

std::string arbeitsordner() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : plattform::pfadtext(cwd);
}

// The successor runs in the program folder: a path that was relative to
// this process's working directory must reach it as an absolute one.
std::string absolut_hier(const std::string& pfad) { return absoluter_pfad(pfad, arbeitsordner()); }

// The database the successor would take from its command line, its
// environment and verzeichnis.ini (the rules of the start-up).
std::string nachfolger_datenbank(const std::vector<std::string>& befehl,
                                 const std::vector<plattform::UmgebungAenderung>& umgebung) {
  for (size_t i = 1; i < befehl.size(); ++i)
    if (ist_datenbankpfad(befehl[i])) return befehl[i];
  for (const auto& [name, wert] : umgebung)
    if (name == "VVZ_DB" && wert) return *wert;
  std::vector<std::string> nur_programm{befehl.front()};
  // Neither on the command line nor in VVZ_DB: the same rules as at start.
  return datenbank_pfad_ermitteln(nur_programm).first;
}

}  // namespace

std::optional<Laufend> laufend() {
  std::lock_guard lock(g_laufend_mutex);
  return g_laufend;
}

void laufend_setzen(int port, bool netzwerk) {
  std::lock_guard lock(g_laufend_mutex);
  g_laufend = Laufend{port, netzwerk};
}

void warte_auf_prozess(const std::string& pid_text, double sekunden) {
  auto pid = prozess_id(pid_text);
  if (!pid) return;
  plattform::auf_prozess_warten(*pid, sekunden);
  // The old process may still be releasing its port and files.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void auf_prozess_warten(const std::string& pid) { warte_auf_prozess(pid, 20); }

std::string programm_datei() {
  std::string p = plattform::programmdatei();
  return p.empty() ? plattform::pfadtext(plattform::pfad(BASE_DIR()) / "taverdo") : p;
}

void programm_beenden() {
  if (g_ende_geplant.exchange(true)) return;
  // The answer to the current request still goes out meanwhile; then the
  // process ends as it stands, without destructors under other threads.
  std::thread([] {
    try {
      std::this_thread::sleep_for(ENDE_NACH);
    } catch (...) {
      // Nothing may leave the thread; the exit below happens either way.
    }
    plattform::sofort_beenden(0);
  }).detach();
}

long nachfolger_starten(const std::vector<std::string>& zusatz) {
  std::vector<std::string> befehl{programm_datei()};
  for (const auto& arg : plattform::argumente()) {
    if (beginnt_mit(arg, WARTE_AUF) || beginnt_mit(arg, STARTPROBE)) continue;
    befehl.push_back(ist_datenbankpfad(arg) ? absolut_hier(arg) : arg);
  }

  // Port and network access come from verzeichnis.ini in the successor;
  // the browser is already open.
  std::vector<plattform::UmgebungAenderung> umgebung{
      {"VVZ_NO_BROWSER", "1"}, {"VVZ_PORT", std::nullopt}, {"VVZ_HOST", std::nullopt}};
  if (auto db = plattform::umgebung("VVZ_DB"); db && !db->empty()) umgebung.push_back({"VVZ_DB", absolut_hier(*db)});

  // The successor continues on the database active now. A database chosen
  // in the setup is kept in verzeichnis.ini, which a path on the command
  // line or in VVZ_DB outranks: then the active one is passed explicitly,
  // in place of the path given to this process.
  const std::string aktiv = DB_PATH();
  if (nachfolger_datenbank(befehl, umgebung) != aktiv) {
    std::vector<std::string> ohne_pfad;
    for (auto& arg : befehl)
      if (ohne_pfad.empty() || !ist_datenbankpfad(arg)) ohne_pfad.push_back(std::move(arg));
    befehl = std::move(ohne_pfad);
    befehl.push_back(aktiv);
  }
  befehl.push_back(WARTE_AUF + std::to_string(plattform::prozess_id()));
  befehl.insert(befehl.end(), zusatz.begin(), zusatz.end());
  return plattform::prozess_starten(befehl, umgebung, BASE_DIR(), plattform::Fenster::neue_konsole);
}

void neustart_ausloesen() {
  if (g_ende_geplant.load()) return;
  // A failure throws before any exit is scheduled: this process keeps
  // serving, and the saved settings apply at its next start.
  nachfolger_starten();
  programm_beenden();
}

}  // namespace taverdo
