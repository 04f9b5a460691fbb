// The state of the task: read with schtasks /Query /XML, parsed with
// pugixml by namespace-qualified paths, compared with what this program
// sets up, and the comparison of program paths by Windows rules.
#include <filesystem>
#include <functional>
#include <pugixml.hpp>

#include "common/text.h"
#include "platform/rechte.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

const char* OHNE_RECHTE = "Die Aufgabe kann ohne Administratorrechte nicht gelesen werden.";
const char* UNLESBAR = "Die Aufgabe konnte nicht gelesen werden.";

const std::string& task_uri() {
  static const std::string uri = std::string(TASK_NS).substr(1, std::string(TASK_NS).size() - 2);
  return uri;
}

// The local part of an element name and the namespace its prefix (or the
// default namespace) stands for, looked up through the element and its
// ancestors.
std::string lokaler_name(pugi::xml_node n) {
  std::string name = n.name();
  auto p = name.find(':');
  return p == std::string::npos ? name : name.substr(p + 1);
}
std::string namensraum(pugi::xml_node n) {
  std::string name = n.name();
  auto p = name.find(':');
  std::string attribut = p == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, p);
  for (auto e = n; e && e.type() == pugi::node_element; e = e.parent())
    if (auto a = e.attribute(attribut.c_str())) return a.value();
  return {};
}

// The first element along the path below von, every step in the Task
// Scheduler namespace, searched in document order.
pugi::xml_node finden(pugi::xml_node von, const std::vector<std::string>& schritte, size_t i = 0) {
  if (i == schritte.size()) return von;
  for (auto k : von.children()) {
    if (k.type() != pugi::node_element || lokaler_name(k) != schritte[i] || namensraum(k) != task_uri())
      continue;
    if (auto treffer = finden(k, schritte, i + 1)) return treffer;
  }
  return {};
}

// The text of an element before its first child element.
std::string text_von(pugi::xml_node n) {
  std::string t;
  for (auto k : n.children()) {
    if (k.type() == pugi::node_element) break;
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) t += k.value();
  }
  return trim(t);
}

// Reads values of one parsed task.
class Leser {
 public:
  explicit Leser(pugi::xml_node wurzel) : wurzel_(wurzel) {}
  bool da(const std::string& pfad) const { return static_cast<bool>(finden(wurzel_, teilen(pfad, '/'))); }
  std::string wert(const std::string& pfad, const std::string& standard = {}) const {
    auto n = finden(wurzel_, teilen(pfad, '/'));
    return n ? text_von(n) : standard;
  }
  // A true/false value in any letter case.
  bool ist(const std::string& pfad, const std::string& standard, const char* erwartet) const {
    return lower_ascii(wert(pfad, standard)) == erwartet;
  }

 private:
  pugi::xml_node wurzel_;
};

// Double quotes at either end removed, all of them.
std::string ohne_anfuehrung(const std::string& s) {
  auto a = s.find_first_not_of('"');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of('"') - a + 1);
}

// A leading XML declaration with the white space before it: the exported
// text is already decoded, whatever encoding the declaration names.
std::string ohne_deklaration(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos || text.compare(a, 5, "<?xml") != 0) return text;
  auto e = text.find("?>", a);
  return e == std::string::npos ? text : text.substr(e + 2);
}

bool ist_wort(const std::string& text, const std::string& wort) {
  size_t i = 0;
  while (i < text.size()) {
    size_t a = text.find_first_not_of(" \t\r\n\f\v", i);
    if (a == std::string::npos) break;
    size_t e = text.find_first_of(" \t\r\n\f\v", a);
    if (e == std::string::npos) e = text.size();
    if (text.compare(a, e - a, wort) == 0) return true;
    i = e;
  }
  return false;
}

// A path the Windows way: absolute, normalised, letter case ignored, "/"
// read as "\"; empty for nothing.
std::string vergleichsform(const std::string& pfad) {
  std::string p = ohne_anfuehrung(trim(pfad));
  if (p.empty()) return {};
  p = plattform::umgebung_expandieren(p);
  // Both separators count; other systems read a Windows-style path alike.
  for (auto& c : p)
    if (c == '\\') c = '/';
  std::u8string u(p.begin(), p.end());
  std::error_code ec;
  fs::path absolut = fs::absolute(fs::path(u), ec);
  if (ec) absolut = fs::path(u);
  auto normal = absolut.lexically_normal().u8string();
  return pfad_normalisiert(std::string(normal.begin(), normal.end()));
}

}  // namespace

bool gleiche_datei(const std::string& a, const std::string& b) {
  std::string x = vergleichsform(a), y = vergleichsform(b);
  return !x.empty() && !y.empty() && x == y;
}

AutostartStatus status_aus_xml(const std::string& text, AutostartStatus st, const std::string& exe) {
  pugi::xml_document doc;
  std::string rest = ohne_deklaration(text);
  auto ergebnis = doc.load_buffer(rest.data(), rest.size(), pugi::parse_default, pugi::encoding_utf8);
  st.vorhanden = true;
  if (!ergebnis || !doc.document_element()) {
    st.unbekannt = UNLESBAR;
    return st;
  }
  Leser l(doc.document_element());
  st.programm = ohne_anfuehrung(l.wert("Actions/Exec/Command"));
  st.argumente = l.wert("Actions/Exec/Arguments");
  st.passt = gleiche_datei(st.programm, exe);
  st.aktiv = l.ist("Settings/Enabled", "true", "true");
  st.beim_start = l.da("Triggers/BootTrigger") && l.ist("Triggers/BootTrigger/Enabled", "true", "true");
  std::string konto = l.wert("Principals/Principal/UserId");
  // Capitals of the ASCII letters; the Ä of the German account name stays.
  for (auto& c : konto)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  st.system = konto == "S-1-5-18" || konto == "SYSTEM" || konto == "NT AUTHORITY\\SYSTEM" ||
              konto == "NT-AUTORITÄT\\SYSTEM" || konto == "NT-AUTORITäT\\SYSTEM";
  std::string limit = l.wert("Settings/ExecutionTimeLimit", "PT72H");
  st.zeitlimit = limit == "PT0S" || limit == "P0D" || limit == "PT0M" || limit == "PT0H" ? "" : limit;

  struct Pruefung {
    std::function<bool()> besteht;
    std::string grund;
  };
  const Pruefung pruefungen[] = {
      {[&] { return st.zeitlimit.empty(); },
       "Laufzeitbegrenzung " + limit + " (Windows beendet das Programm danach)"},
      {[&] {
         return l.wert("Settings/RestartOnFailure/Interval") == "PT1M" &&
                l.wert("Settings/RestartOnFailure/Count") == "3";
       },
       "kein Neustart bei Fehler"},
      {[&] { return l.wert("Settings/MultipleInstancesPolicy", "IgnoreNew") == "IgnoreNew"; },
       "mehrere Instanzen erlaubt"},
      {[&] {
         return l.ist("Settings/DisallowStartIfOnBatteries", "true", "false") &&
                l.ist("Settings/StopIfGoingOnBatteries", "true", "false");
       },
       "Start hängt von der Stromversorgung ab"},
      {[&] { return l.ist("Settings/StartWhenAvailable", "false", "true"); },
       "verpasster Start wird nicht nachgeholt"},
      {[&] { return l.ist("Settings/Hidden", "false", "true"); }, "nicht ausgeblendet"},
      {[&] { return l.ist("Settings/AllowHardTerminate", "true", "true"); }, "kann nicht beendet werden"},
      {[&] { return l.wert("Principals/Principal/RunLevel") == "HighestAvailable"; }, "ohne höchste Rechte"},
      {[&] { return ist_wort(st.argumente, "--ohne-browser"); }, "ohne --ohne-browser"},
      {[&] { return enthaelt(l.wert("RegistrationInfo/SecurityDescriptor"), "GRGX;;;AU"); },
       "Start per Doppelklick nur für Administratoren"},
  };
  for (const auto& p : pruefungen)
    if (!p.besteht()) st.veraltet.push_back(p.grund);
  return st;
}

AutostartStatus autostart_status() {
  AutostartStatus st;
  auto u = autostart_umgebung();
  for (const auto& arg : u.argumente())
    if (arg == AUTOSTART_ARGUMENTE) st.hintergrund = true;
  st.adminrechte = u.adminrechte();
  const std::string exe = programm_datei();
  st.befehl = autostart_befehl(exe);

  auto antwort = schtasks({"/Query", "/TN", AUTOSTART_AUFGABE, "/XML"});
  if (!antwort.ok) {
    // Any other failure (no such task, no schtasks.exe, no answer in time)
    // means that there is no task.
    if (zugriff_verweigert(antwort.fehler)) st.unbekannt = OHNE_RECHTE;
    return st;
  }
  return status_aus_xml(antwort.ausgabe, st, exe);
}

}  // namespace taverdo
