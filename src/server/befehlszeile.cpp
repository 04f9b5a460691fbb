// The command line before anything runs: usage text and unknown options.
#include "server/befehlszeile.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "common/text.h"
#include "platform/texte.h"
#include "server/konsole.h"
#include "server/konstanten.h"
#include "server/pfade.h"

namespace taverdo {

namespace {

// The options as whole arguments; those with a value take the next one.
struct Option {
  const char* name;
  // True makes unbekannte_option skip the argument that follows, so it is never tested as an
  // option itself.
  bool mit_wert;
};
constexpr Option OPTIONEN[] = {
    {"--admin-passwort", false},  {"--update-paket", true},  {"--autostart-einrichten", false},
    {"--aufgabe-starten", false}, {"--ohne-browser", false}, {"--sicherung", true},
};
// Recognised by their beginning, the value after "=".
constexpr const char* OPTIONEN_MIT_GLEICH[] = {"--warte-auf=", "--startprobe="};

constexpr const char* HILFE_OPTIONEN[] = {"--help", "-h", "/?"};

}  // namespace

// Starts at 1 because the first element is the program itself. Only a whole argument counts, at
// whatever position, so a help request also wins over an unknown option beside it.
bool hilfe_verlangt(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    for (const char* h : HILFE_OPTIONEN)
      if (args[i] == h) return true;
  return false;
}

std::string hilfe_text() {
  const std::string p = plattform::PROGRAMMDATEI_NAME;
  // The forms of the call, their explanations in one column.
  const std::pair<std::string, const char*> aufrufe[] = {
      {p, "Server starten und den Browser öffnen"},
      {p + " DATEI.db", "Server mit dieser Datenbank starten (auch .sqlite, .sqlite3)"},
      {p + " --ohne-browser", "Server starten, ohne den Browser zu öffnen"},
      {p + " --admin-passwort", "Administrator anlegen oder sein Passwort neu setzen"},
      {p + " --sicherung ZIEL", "Sicherung der Datenbank in eine Datei oder einen Ordner"},
      {p + " --autostart-einrichten", "Start beim Hochfahren einrichten"},
      {p + " --update-paket DATEI", "Update-Paket aus dieser Programmdatei erstellen"},
      {p + " --help (-h, /?)", "diese Hilfe zeigen"},
  };
  // Width of the longest call, so the explanations line up: with --autostart-einrichten as the
  // longest, 23 characters beyond the program name, its line gets 2 spaces of padding and the bare
  // program name 25.
  size_t breite = 0;
  for (const auto& [aufruf, _] : aufrufe) breite = std::max(breite, aufruf.size());
  std::string t = std::string(PROGRAMMNAME) + " " + APP_VERSION +
                  " – Verzeichnis von Verarbeitungstätigkeiten (Art. 30 DSGVO)\n\nAufruf:\n";
  for (const auto& [aufruf, was] : aufrufe)
    t += "  " + aufruf + std::string(breite - aufruf.size() + 2, ' ') + was + "\n";
  t += "\n"
       "Umgebungsvariablen:\n"
       "  VVZ_DB          Pfad der Datenbank (eine Datei auf der Befehlszeile geht vor)\n"
       "  VVZ_HOST        Adresse, an die der Server sich bindet (z. B. 127.0.0.1)\n"
       "  VVZ_PORT        Port des Servers (sonst 5000)\n"
       "  VVZ_NO_BROWSER  jeder Wert: keinen Browser öffnen\n"
       "\n"
       "Einstellungen: " +
       CONFIG_PATH() + " (neben der Programmdatei)\n";
  return t;
}

std::optional<std::string> unbekannte_option(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool bekannt = false;
    for (const Option& o : OPTIONEN) {
      if (a != o.name) continue;
      bekannt = true;
      // With "--sicherung -x" this moves i onto "-x" and the loop's own step moves past it. If the
      // option comes last, i only runs past the end and the loop stops; a missing value is not
      // reported here. The reference a still names the option.
      if (o.mit_wert) ++i;
      break;
    }
    // The "=" belongs to the prefix: "--startprobe=" passes even with nothing after it,
    // "--startprobe" alone is unknown.
    for (const char* o : OPTIONEN_MIT_GLEICH) bekannt = bekannt || beginnt_mit(a, o);
    // Arguments without a leading "-", such as a database file, pass. The empty test must come
    // first, since front() on an empty string is undefined.
    if (!bekannt && !a.empty() && a.front() == '-') return a;
  }
  return std::nullopt;
}

std::optional<int> befehlszeile_pruefen(const std::vector<std::string>& args) {
  // Must precede the option check: --help and -h are not in OPTIONEN and would be reported as
  // unknown.
  if (hilfe_verlangt(args)) {
    konsole_vorbereiten();
    std::cout << hilfe_text() << std::flush;
    // Status 0 is still a value, so a caller has to test whether the optional is filled, not
    // whether the number is zero.
    return 0;
  }
  if (auto o = unbekannte_option(args)) {
    konsole_vorbereiten();
    std::cerr << "FEHLER: Unbekannte Option „" << *o << "“. Die möglichen Aufrufe zeigt „"
              << plattform::PROGRAMMDATEI_NAME << " --help“." << std::endl;
    return 2;
  }
  return std::nullopt;
}

}  // namespace taverdo
