// The autostart on a system without the Task Scheduler: a unit of systemd,
// the service manager of Linux, that starts this program file at boot.
// Only root may install it, so the card and the console show it ready to
// copy, with the two commands that enable it.
#include <filesystem>

#include "platform/pfad.h"
#include "platform/plattform.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"

namespace taverdo {

namespace {

constexpr const char* EINHEIT_NAME = "taverdo.service";
constexpr const char* EINHEIT_PFAD = "/etc/systemd/system/taverdo.service";
const char* const BEFEHLE[] = {"systemctl daemon-reload", "systemctl enable --now taverdo.service"};

// "%" starts a specifier in every value of a unit.
std::string ohne_spezifizierer(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '%') r += '%';
    r += c;
  }
  return r;
}

// The program as the first word of ExecStart: in double quotes, with
// backslash and quote escaped, so that blanks in the path do not split it.
std::string befehl_wort(const std::string& pfad) {
  std::string r = "\"";
  for (char c : ohne_spezifizierer(pfad)) {
    if (c == '\\' || c == '"') r += '\\';
    r += c;
  }
  return r + "\"";
}

std::string ordner_von(const std::string& programm) {
  return plattform::pfadtext(plattform::pfad(programm).parent_path());
}

}  // namespace

std::string dienst_einheit(const std::string& programm, const std::string& benutzer) {
  std::string t = "[Unit]\n";
  t += std::string("Description=") + PROGRAMMNAME + " – Verzeichnis von Verarbeitungstätigkeiten\n";
  t += "After=network-online.target\nWants=network-online.target\n\n[Service]\nType=simple\n";
  if (!benutzer.empty()) t += "User=" + ohne_spezifizierer(benutzer) + "\n";
  t += "WorkingDirectory=" + ohne_spezifizierer(ordner_von(programm)) + "\n";
  t += "ExecStart=" + befehl_wort(programm) + " " + AUTOSTART_ARGUMENTE + "\n";
  t += "Restart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n";
  return t;
}

Daten dienst_daten() {
  const std::string programm = programm_datei();
  const std::string benutzer = plattform::betriebssystem_benutzer();
  Daten d;
  d.set("einheit", dienst_einheit(programm, benutzer));
  d.set("einheit_pfad", std::string(EINHEIT_PFAD));
  d.set("einheit_name", std::string(EINHEIT_NAME));
  Daten befehle{Daten::type::list};
  for (const char* b : BEFEHLE) befehle.push_back(Daten(std::string(b)));
  d.set("befehle", befehle);
  d.set("programm", programm);
  d.set("ordner", ordner_von(programm));
  d.set("benutzer", benutzer);
  d.set("als_root", benutzer == "root");
  return d;
}

std::string dienst_anleitung() {
  std::string t = "Diese Datei als " + std::string(EINHEIT_PFAD) + " speichern (als root):\n\n";
  t += dienst_einheit(programm_datei(), plattform::betriebssystem_benutzer());
  t += "\nDann als root:\n";
  for (const char* b : BEFEHLE) t += std::string("  ") + b + "\n";
  return t;
}

}  // namespace taverdo
