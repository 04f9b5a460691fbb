// The calls of schtasks.exe: the replaceable outside world, the call itself
// with its error text, and creating and deleting the task.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/krypto.h"
#include "common/text.h"
#include "platform/rechte.h"
#include "platform/texte.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

constexpr double SCHTASKS_ZEITLIMIT = 30;

// Guards g_umgebung, which request threads may read while it is being replaced.
std::mutex g_umgebung_mutex;
AutostartUmgebung g_umgebung = autostart_echte_umgebung();

plattform::BefehlErgebnis schtasks_ausfuehren(const std::vector<std::string>& argumente) {
  // By full path: a schtasks.exe beside the program file must never run.
  auto pfad = plattform::systemprogramm("schtasks.exe");
  // Without a path nothing is run; only meldung is filled, which schtasks() uses as the error text
  // of a call that did not finish.
  if (!pfad) {
    plattform::BefehlErgebnis e;
    e.meldung = "schtasks.exe gibt es nur unter Windows.";
    return e;
  }
  std::vector<std::string> befehl{*pfad};
  befehl.insert(befehl.end(), argumente.begin(), argumente.end());
  return plattform::befehl_ausfuehren(befehl, SCHTASKS_ZEITLIMIT);
}

// Gives UTF-8 whatever the system's own path encoding is. Copying by iterators works for both
// element types of u8string(), char in C++17 and char8_t in C++20.
std::string als_text(const fs::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

// A new file in the system's temporary folder for the definition, written
// in UTF-16; its path.
fs::path definitionsdatei(const std::string& xml) {
  fs::path ordner = fs::temp_directory_path();
  const std::string bytes = utf16_mit_bom(xml);
  // Only a name that is already taken leads to another try, with new random bytes. A file that
  // cannot be opened or written ends the loop at once, since another name would hardly help.
  for (int versuch = 0; versuch < 16; ++versuch) {
    fs::path p = ordner / ("taverdo-autostart-" + hex_kodieren(zufall_bytes(8)) + ".xml");
    if (fs::exists(p)) continue;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) break;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out the buffer, so the test below also notices a disk that became full at the
    // end. The incomplete file is then removed.
    f.close();
    if (!f) {
      std::error_code ec;
      fs::remove(p, ec);
      break;
    }
    return p;
  }
  throw std::runtime_error("im Ordner " + als_text(ordner) + " kann keine Datei angelegt werden");
}

}  // namespace

AutostartUmgebung autostart_echte_umgebung() {
  AutostartUmgebung u;
  u.schtasks = schtasks_ausfuehren;
  u.adminrechte = [] { return plattform::hat_adminrechte(); };
  u.argumente = [] { return plattform::argumente(); };
  u.prozess_starten = plattform::prozess_starten;
  u.beenden = programm_beenden;
  u.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  u.aufgabenplanung = [] { return plattform::AUFGABENPLANUNG; };
  return u;
}

// Returns a copy, so the lock is held only while copying and not during a long schtasks call. A
// caller keeps the same set of functions even if it is replaced meanwhile.
AutostartUmgebung autostart_umgebung() {
  std::lock_guard lock(g_umgebung_mutex);
  return g_umgebung;
}

void autostart_umgebung_setzen(AutostartUmgebung u) {
  std::lock_guard lock(g_umgebung_mutex);
  g_umgebung = std::move(u);
}

// Turns a run into success or an error text. A call that did not finish gives its meldung;
// otherwise exit code 0 decides. A failure that printed nothing still gets a text, for code 1
// "schtasks meldet Fehler 1.".
SchtasksAntwort schtasks(const std::vector<std::string>& argumente) {
  auto lauf = autostart_umgebung().schtasks(argumente);
  SchtasksAntwort a;
  if (!lauf.beendet) {
    a.fehler = trim(lauf.meldung);
    return a;
  }
  a.ok = lauf.code == 0;
  a.ausgabe = plattform::konsolen_text(lauf.aus);
  a.fehler = trim(plattform::konsolen_text(lauf.fehler));
  if (a.fehler.empty() && !a.ok) a.fehler = "schtasks meldet Fehler " + std::to_string(lauf.code) + ".";
  return a;
}

// schtasks writes in the language of Windows, so the German and English wordings are tried as well
// as the error number. The text is lowered first; entries of the list must therefore be in lower
// case.
bool zugriff_verweigert(const std::string& text) {
  std::string t = lower_ascii(text);
  for (const char* zeichen : {"zugriff verweigert", "access is denied", "access denied", "0x80070005"})
    if (enthaelt(t, zeichen)) return true;
  return false;
}

bool hat_adminrechte() { return autostart_umgebung().adminrechte(); }

bool aufgabenplanung_vorhanden() { return autostart_umgebung().aufgabenplanung(); }

// The quotes keep a path with spaces together as one argument: C:\A B\x.exe becomes "C:\A B\x.exe"
// --autostart-einrichten.
std::string autostart_befehl(const std::string& exe) { return "\"" + exe + "\" --autostart-einrichten"; }

// Missing rights get the advice on administrator rights instead of the system's own message,
// because the user can act on it.
std::string autostart_fehlertext(const std::string& fehler) {
  if (zugriff_verweigert(fehler)) return AUTOSTART_ADMIN_HINWEIS;
  return "Die Windows-Aufgabenplanung meldet: " + fehler;
}

// An empty result means success, otherwise it is the text for the user. The definition travels
// through a file because /XML takes a file name.
std::string autostart_einrichten(const std::string& exe) {
  fs::path datei;
  try {
    datei = definitionsdatei(autostart_xml(exe));
  } catch (const std::exception& e) {
    return std::string("Die Aufgabendefinition konnte nicht geschrieben werden (") + e.what() + ").";
  }
  // /F replaces a task of that name without asking.
  SchtasksAntwort a;
  try {
    // The file has to exist until schtasks has ended, since that process reads it; it is removed
    // on both ways out.
    a = schtasks({"/Create", "/TN", AUTOSTART_AUFGABE, "/XML", als_text(datei), "/F"});
  } catch (...) {
    std::error_code ec;
    fs::remove(datei, ec);
    throw;
  }
  std::error_code ec;
  fs::remove(datei, ec);  // a file that stays behind is no reason to fail
  return a.ok ? std::string() : autostart_fehlertext(a.fehler);
}

std::string autostart_einrichten() { return autostart_einrichten(programm_datei()); }

std::string autostart_entfernen() {
  // /F suppresses the question whether to delete, which nobody could answer here.
  auto a = schtasks({"/Delete", "/TN", AUTOSTART_AUFGABE, "/F"});
  return a.ok ? std::string() : autostart_fehlertext(a.fehler);
}

}  // namespace taverdo
