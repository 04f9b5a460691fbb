// Helpers of the autostart tests: a Task Scheduler that answers like
// schtasks.exe and records every call, every definition file and every
// process start, so that nothing touches a real scheduler or ends the test.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "hilfe/testserver.h"
#include "setup/autostart.h"

namespace taverdo::test::autostart {

// A task document without its XML declaration, as the scheduler keeps it
// (schtasks /Query /XML prints a declaration before it).
inline std::string ohne_deklaration(const std::string& xml) {
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  struct Schreiber : pugi::xml_writer {
    std::string s;
    void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
  } w;
  doc.save(w, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return w.s;
}

// The task this program sets up for the program file.
inline std::string aufgabe_fuer(const std::string& exe) { return ohne_deklaration(autostart_xml(exe)); }

// The task document with one change: the element at the path (below Task)
// gets the text, or is removed when there is none.
inline std::string geaendert(const std::string& xml, const std::string& pfad,
                             const std::optional<std::string>& text) {
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  pugi::xml_node n = doc.document_element();
  size_t a = 0;
  while (n && a <= pfad.size()) {
    size_t e = pfad.find('/', a);
    if (e == std::string::npos) e = pfad.size();
    n = n.child(pfad.substr(a, e - a).c_str());
    a = e + 1;
  }
  if (!n) throw std::runtime_error("kein Element " + pfad);
  if (text)
    n.text().set(text->c_str());
  else
    n.parent().remove_child(n);
  struct Schreiber : pugi::xml_writer {
    std::string s;
    void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
  } w;
  doc.save(w, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return w.s;
}

// UTF-16 little endian with byte-order mark back to UTF-8 (through pugixml,
// which reads the mark).
inline std::string utf16_lesen(const std::string& bytes) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration))
    throw std::runtime_error("kein XML");
  struct Schreiber : pugi::xml_writer {
    std::string s;
    void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
  } w;
  doc.save(w, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return w.s;
}

// One process start as the program asked for it.
struct Start {
  std::vector<std::string> befehl;
  std::vector<plattform::UmgebungAenderung> umgebung;
  std::string ordner;
  plattform::Fenster fenster;
};

// The replaced outside world. While it exists, the program's autostart
// talks to it; the destructor puts the real one back.
class FalscheAufgabenplanung {
 public:
  FalscheAufgabenplanung() {
    AutostartUmgebung u;
    u.schtasks = [this](const std::vector<std::string>& args) { return antworten(args); };
    u.adminrechte = [this] {
      std::lock_guard l(m_);
      return adminrechte_;
    };
    u.argumente = [this] {
      std::lock_guard l(m_);
      return argumente_;
    };
    u.prozess_starten = [this](const std::vector<std::string>& b,
                               const std::vector<plattform::UmgebungAenderung>& e, const std::string& o,
                               plattform::Fenster f) -> long {
      std::lock_guard l(m_);
      if (start_fehler_) throw std::runtime_error("Start verweigert");
      starts_.push_back({b, e, o, f});
      return 4242;
    };
    u.beenden = [this] {
      std::lock_guard l(m_);
      ++beendet_;
    };
    u.pause = [](std::chrono::milliseconds) {};
    u.aufgabenplanung = [] { return true; };
    autostart_umgebung_setzen(u);
  }
  ~FalscheAufgabenplanung() { autostart_umgebung_setzen(autostart_echte_umgebung()); }
  FalscheAufgabenplanung(const FalscheAufgabenplanung&) = delete;
  FalscheAufgabenplanung& operator=(const FalscheAufgabenplanung&) = delete;

  // What the scheduler holds and how it behaves.
  void aufgabe(std::optional<std::string> xml) {
    std::lock_guard l(m_);
    aufgabe_ = std::move(xml);
  }
  std::optional<std::string> aufgabe() const {
    std::lock_guard l(m_);
    return aufgabe_;
  }
  // Every call is refused with "Zugriff verweigert" (no administrator rights).
  void verweigern(bool ja) {
    std::lock_guard l(m_);
    verweigert_ = ja;
  }
  // /Create and /Run fail with this error text (standard error).
  void fehler_bei(const std::string& befehl, const std::string& text) {
    std::lock_guard l(m_);
    fehler_[befehl] = text;
  }
  void adminrechte(bool ja) {
    std::lock_guard l(m_);
    adminrechte_ = ja;
  }
  void argumente(std::vector<std::string> a) {
    std::lock_guard l(m_);
    argumente_ = std::move(a);
  }
  void start_scheitert(bool ja) {
    std::lock_guard l(m_);
    start_fehler_ = ja;
  }

  // What happened.
  std::vector<std::vector<std::string>> aufrufe() const {
    std::lock_guard l(m_);
    return aufrufe_;
  }
  // The calls of one kind ("/Create", "/Run", ...).
  std::vector<std::vector<std::string>> aufrufe(const std::string& art) const {
    std::vector<std::vector<std::string>> r;
    for (auto& a : aufrufe())
      if (!a.empty() && a[0] == art) r.push_back(a);
    return r;
  }
  // The definition files handed to /Create: path and bytes as read then.
  std::vector<std::pair<std::string, std::string>> definitionen() const {
    std::lock_guard l(m_);
    return definitionen_;
  }
  std::vector<Start> starts() const {
    std::lock_guard l(m_);
    return starts_;
  }
  int beendet() const {
    std::lock_guard l(m_);
    return beendet_;
  }

 private:
  static plattform::BefehlErgebnis fehler(const std::string& text) {
    plattform::BefehlErgebnis e;
    e.beendet = true;
    e.code = 1;
    e.fehler = text + "\r\n";
    return e;
  }
  static plattform::BefehlErgebnis erfolg(const std::string& aus) {
    plattform::BefehlErgebnis e;
    e.beendet = true;
    e.code = 0;
    e.aus = aus;
    return e;
  }

  plattform::BefehlErgebnis antworten(const std::vector<std::string>& args) {
    std::lock_guard l(m_);
    aufrufe_.push_back(args);
    const std::string keine = "FEHLER: Das System kann die angegebene Datei nicht finden.";
    if (args.empty()) return fehler("FEHLER: Ungültige Syntax.");
    const std::string art = args[0];
    if (args.size() >= 3 && args[1] == "/TN" && args[2] != AUTOSTART_AUFGABE) return fehler(keine);
    if (art == "/Create" && args.size() >= 5) {
      definitionen_.push_back({args[4], datei_lesen(args[4])});
      if (!std::filesystem::exists(args[4])) return fehler(keine);
    }
    if (verweigert_) return fehler("FEHLER: Zugriff verweigert");
    if (auto f = fehler_.find(art); f != fehler_.end()) return fehler(f->second);
    if (art == "/Query") {
      if (!aufgabe_) return fehler(keine);
      return erfolg("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + *aufgabe_);
    }
    if (art == "/Create") {
      aufgabe_ = utf16_lesen(definitionen_.back().second);
      return erfolg("ERFOLGREICH: Die geplante Aufgabe \"Taverdo\" wurde erfolgreich erstellt.\r\n");
    }
    if (art == "/Delete") {
      if (!aufgabe_) return fehler(keine);
      aufgabe_.reset();
      return erfolg("ERFOLGREICH: Die geplante Aufgabe \"Taverdo\" wurde erfolgreich gelöscht.\r\n");
    }
    if (art == "/Run") {
      if (!aufgabe_) return fehler(keine);
      return erfolg("ERFOLGREICH: Versuch, die geplante Aufgabe \"Taverdo\" auszuführen.\r\n");
    }
    return fehler("FEHLER: Ungültige Syntax.");
  }

  mutable std::mutex m_;
  std::optional<std::string> aufgabe_;
  bool verweigert_ = false;
  std::map<std::string, std::string> fehler_;
  bool adminrechte_ = true;
  std::vector<std::string> argumente_;
  bool start_fehler_ = false;
  std::vector<std::vector<std::string>> aufrufe_;
  std::vector<std::pair<std::string, std::string>> definitionen_;
  std::vector<Start> starts_;
  int beendet_ = 0;
};

// The value of a variable in a list of environment changes, or nothing.
inline std::optional<std::string> umgebungswert(const std::vector<plattform::UmgebungAenderung>& u,
                                                const std::string& name) {
  for (const auto& [k, v] : u)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace taverdo::test::autostart
