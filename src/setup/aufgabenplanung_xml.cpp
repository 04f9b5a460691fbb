// The task definition in the Task Scheduler's XML schema (version 1.2): boot
// trigger, SYSTEM account, no time limit, restart on failure, hidden, and
// the program file with --ohne-browser in its own folder.
#include <cstdint>
#include <pugixml.hpp>

#include "server/konstanten.h"
#include "setup/autostart.h"

namespace taverdo {

namespace {

// The namespace URI inside the brace notation.
std::string task_uri() {
  std::string ns = TASK_NS;
  return ns.substr(1, ns.size() - 2);
}

// The folder of a program path, by either separator; a drive root keeps
// its backslash.
std::string ordner_von(const std::string& exe) {
  auto p = exe.find_last_of("\\/");
  if (p == std::string::npos) return {};
  std::string ordner = exe.substr(0, p);
  if (ordner.empty() || ordner.back() == ':') ordner = exe.substr(0, p + 1);
  return ordner;
}

// A child element with a text; pugixml writes &, < and > as entity
// references.
void element(pugi::xml_node eltern, const char* name, const std::string& text) {
  eltern.append_child(name).text().set(text.c_str());
}

class Schreiber : public pugi::xml_writer {
 public:
  void write(const void* daten, size_t groesse) override {
    text.append(static_cast<const char*>(daten), groesse);
  }
  std::string text;
};

// Appends one code point as UTF-16 little endian.
void utf16_anhaengen(std::string& r, uint32_t cp) {
  auto einheit = [&r](uint32_t u) {
    r.push_back(static_cast<char>(u & 0xFF));
    r.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  if (cp >= 0x10000) {
    cp -= 0x10000;
    einheit(0xD800 + (cp >> 10));
    einheit(0xDC00 + (cp & 0x3FF));
  } else {
    einheit(cp);
  }
}

}  // namespace

std::string autostart_xml(const std::string& exe) {
  pugi::xml_document doc;
  auto dekl = doc.append_child(pugi::node_declaration);
  dekl.append_attribute("version") = "1.0";
  dekl.append_attribute("encoding") = "UTF-16";
  auto task = doc.append_child("Task");
  task.append_attribute("version") = "1.2";
  task.append_attribute("xmlns") = task_uri().c_str();

  auto reg = task.append_child("RegistrationInfo");
  element(reg, "SecurityDescriptor", AUTOSTART_RECHTE);
  element(reg, "Author", HERSTELLER);
  element(
      reg, "Description",
      std::string(PROGRAMMNAME) + " beim Systemstart im Hintergrund starten (eingerichtet vom Programm).");

  auto boot = task.append_child("Triggers").append_child("BootTrigger");
  element(boot, "Enabled", "true");

  auto prinzipal = task.append_child("Principals").append_child("Principal");
  prinzipal.append_attribute("id") = "Author";
  element(prinzipal, "UserId", "S-1-5-18");  // Local System
  element(prinzipal, "RunLevel", "HighestAvailable");

  auto s = task.append_child("Settings");
  element(s, "MultipleInstancesPolicy", "IgnoreNew");
  element(s, "DisallowStartIfOnBatteries", "false");
  element(s, "StopIfGoingOnBatteries", "false");
  element(s, "AllowHardTerminate", "true");
  element(s, "StartWhenAvailable", "true");
  element(s, "RunOnlyIfNetworkAvailable", "false");
  auto leerlauf = s.append_child("IdleSettings");
  element(leerlauf, "StopOnIdleEnd", "false");
  element(leerlauf, "RestartOnIdle", "false");
  element(s, "AllowStartOnDemand", "true");
  element(s, "Enabled", "true");
  element(s, "Hidden", "true");
  element(s, "RunOnlyIfIdle", "false");
  element(s, "WakeToRun", "false");
  // Without this the Task Scheduler ends a server after 72 hours.
  element(s, "ExecutionTimeLimit", "PT0S");
  element(s, "Priority", "5");
  auto neustart = s.append_child("RestartOnFailure");
  element(neustart, "Interval", "PT1M");
  element(neustart, "Count", "3");

  auto aktionen = task.append_child("Actions");
  aktionen.append_attribute("Context") = "Author";
  auto exec = aktionen.append_child("Exec");
  element(exec, "Command", "\"" + exe + "\"");
  element(exec, "Arguments", AUTOSTART_ARGUMENTE);
  element(exec, "WorkingDirectory", ordner_von(exe));

  Schreiber w;
  doc.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
  // The Task Scheduler's own files end their lines in CR LF.
  std::string r;
  r.reserve(w.text.size() + w.text.size() / 16);
  for (char c : w.text) {
    if (c == '\n') r.push_back('\r');
    r.push_back(c);
  }
  return r;
}

std::string utf16_mit_bom(const std::string& utf8) {
  std::string r = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int laenge = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = laenge == 1 ? b : laenge == 2 ? (b & 0x1F) : laenge == 3 ? (b & 0x0F) : (b & 0x07);
    bool gut = laenge > 0 && i + static_cast<size_t>(laenge) <= utf8.size();
    for (int k = 1; gut && k < laenge; ++k) {
      auto f = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      gut = (f & 0xC0) == 0x80;
      cp = (cp << 6) | (f & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are no characters.
    static const uint32_t MINDEST[] = {0, 0, 0x80, 0x800, 0x10000};
    gut = gut && cp >= MINDEST[laenge] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!gut) {
      utf16_anhaengen(r, 0xFFFD);
      ++i;
      continue;
    }
    utf16_anhaengen(r, cp);
    i += static_cast<size_t>(laenge);
  }
  return r;
}

}  // namespace taverdo
