// Child processes of the tests on Linux: fork and exec, waiting with a
// limit, and finding the processes the program started by itself through
// /proc. Processes not started here are held by a pidfd, so that a process
// id given out anew is never hit.
#include "hilfe/prozess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "hilfe/prozess_zeit.h"
#include "hilfe/testserver.h"

namespace fs = std::filesystem;

namespace taverdo::test {

namespace {

using namespace prozess_zeit;

// What the child needs between fork and exec, built before the fork. The
// test process runs threads (the web sites of the update tests, the
// in-process server, their thread pools just starting): a lock one of them
// holds at the moment of the fork stays held in the child for ever, and the
// child would hang before exec. AddressSanitizer's allocator in particular
// is not made safe across fork, so the child allocates nothing and calls
// neither setenv nor anything else that takes a lock: only open, dup2,
// chdir, execve and _exit.
struct Startbild {
  std::vector<std::string> umgebung;  // "NAME=value", owner of envp's texts
  std::vector<char*> argv, envp;
};

Startbild startbild(const std::string& programm, const std::vector<std::string>& args,
                    std::map<std::string, std::string> aenderungen) {
  Startbild b;
  aenderungen.try_emplace("VVZ_NO_BROWSER", "1");
  b.umgebung = umgebung_mit(aenderungen);
  b.argv.push_back(const_cast<char*>(programm.c_str()));
  for (const auto& a : args) b.argv.push_back(const_cast<char*>(a.c_str()));
  b.argv.push_back(nullptr);
  for (auto& e : b.umgebung) b.envp.push_back(e.data());
  b.envp.push_back(nullptr);
  return b;
}

// In the child after fork: exec. Only returns when exec failed.
[[noreturn]] void programm_starten(const Startbild& b) {
  execve(b.argv[0], b.argv.data(), b.envp.data());
  _exit(127);
}

int exit_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

// The exit status once the child has ended within the time, or nothing.
std::optional<int> kind_abwarten(pid_t pid, Uhr::time_point bis) {
  do {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return exit_status(st);
    if (r < 0 && errno != EINTR) return -1;
    kurz_warten();
  } while (Uhr::now() < bis);
  return std::nullopt;
}

void kind_beenden(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::vector<std::string> proc_argumente(long pid) {
  std::string roh = datei_lesen("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::string teil;
  for (char c : roh) {
    if (c == '\0') {
      args.push_back(teil);
      teil.clear();
    } else {
      teil += c;
    }
  }
  if (!teil.empty()) args.push_back(teil);
  return args;
}

struct Zustand {
  char zustand = 0;  // 'Z' for a process that has ended and was not collected
  long ppid = -1;    // -1: the process is gone
};

Zustand zustand_von(const std::string& stat_datei) {
  std::string stat = datei_lesen(stat_datei);
  // "pid (name) state ppid ...": the name may hold blanks and brackets.
  Zustand z;
  auto klammer = stat.rfind(')');
  if (klammer == std::string::npos) return z;
  std::istringstream rest(stat.substr(klammer + 1));
  rest >> z.zustand >> z.ppid;
  return z;
}

Zustand zustand(long pid) { return zustand_von("/proc/" + std::to_string(pid) + "/stat"); }

long elternprozess(long pid) { return zustand(pid).ppid; }

bool ist_nachkomme(long pid) {
  const long ich = getpid();
  for (int tiefe = 0; tiefe < 64 && pid > 1; ++tiefe) {
    pid = elternprozess(pid);
    if (pid == ich) return true;
  }
  return false;
}

std::vector<long> alle_prozesse() {
  std::vector<long> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stol(name));
  }
  return pids;
}

// This process's children, over all its threads.
std::set<long> kinder() {
  std::set<long> pids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::istringstream liste(datei_lesen((task.path() / "children").string()));
    for (long pid; liste >> pid;) pids.insert(pid);
  }
  return pids;
}

int pidfd_oeffnen(long pid) { return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

bool pidfd_beendet(int fd, int millisekunden) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, millisekunden) > 0;
}

}  // namespace

std::vector<std::string> umgebung_mit(const std::map<std::string, std::string>& aenderungen) {
  std::vector<std::string> umgebung;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view eintrag(*e);
    const auto gleich = eintrag.find('=');
    if (gleich == std::string_view::npos || !aenderungen.contains(std::string(eintrag.substr(0, gleich))))
      umgebung.emplace_back(eintrag);
  }
  for (const auto& [name, wert] : aenderungen)
    if (wert != "\x01unset") umgebung.push_back(name + "=" + wert);
  return umgebung;
}

void variable_setzen(const std::string& name, const std::optional<std::string>& wert) {
  if (wert) setenv(name.c_str(), wert->c_str(), 1);
  else unsetenv(name.c_str());
}

// ---- programm_ausfuehren ----

ProzessErgebnis programm_ausfuehren(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& umgebung, const std::string& eingabe,
                                    const std::string& arbeitsordner, const std::string& programm,
                                    double zeitlimit) {
  TempOrdner tmp;
  std::string ein = tmp / "ein", aus = tmp / "aus", fehl = tmp / "fehler";
  datei_schreiben(ein, eingabe);
  const Startbild bild = startbild(programm, args, umgebung);
  pid_t pid = fork();
  if (pid == 0) {
    int fi = open(ein.c_str(), O_RDONLY);
    int fo = open(aus.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(fehl.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (!arbeitsordner.empty() && chdir(arbeitsordner.c_str()) != 0) _exit(126);
    programm_starten(bild);
  }
  ProzessErgebnis e;
  if (auto st = kind_abwarten(pid, frist(zeitlimit))) {
    e.status = *st;
  } else {
    nicht_eingetreten(zeitlimit, "das Ende des Programms " + programm);
    kind_beenden(pid);
    e.status = -2;
  }
  e.aus = datei_lesen(aus);
  e.fehler = datei_lesen(fehl);
  return e;
}

// ---- LaufendesProgramm ----

LaufendesProgramm::LaufendesProgramm(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& umgebung,
                                     const std::string& programm) {
  char vorlage[] = "/tmp/taverdo-log-XXXXXX";
  int fd = mkstemp(vorlage);
  if (fd < 0) throw std::runtime_error("kein Protokoll für das Programm");
  log_ = vorlage;
  const Startbild bild = startbild(programm, args, umgebung);
  pid_ = fork();
  if (pid_ == 0) {
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    programm_starten(bild);
  }
  close(fd);
  if (pid_ < 0) throw std::runtime_error("fork fehlgeschlagen");
  gestartet_ = pid_;
}

LaufendesProgramm::~LaufendesProgramm() {
  stop();
  unlink(log_.c_str());
}

bool LaufendesProgramm::warten_auf_port(int port, double sekunden) {
  auto bis = frist(sekunden);
  do {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return true;
    int st;
    if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Uhr::now() < bis);
  nicht_eingetreten(sekunden, "200 auf GET /status an Port " + std::to_string(port));
  return false;
}

int LaufendesProgramm::warten(double sekunden) {
  if (pid_ <= 0) return -1;
  auto st = kind_abwarten(pid_, frist(sekunden));
  if (!st) {
    nicht_eingetreten(sekunden, "das Ende von Prozess " + std::to_string(pid_));
    return -1;
  }
  pid_ = -1;
  return *st;
}

std::string LaufendesProgramm::ausgabe() const { return datei_lesen(log_); }

void LaufendesProgramm::stop() {
  if (pid_ > 0) kind_beenden(pid_);
  pid_ = -1;
}

// ---- Nachfolger ----

bool Nachfolger::passt(long pid) const {
  if (pid == getpid()) return false;
  auto args = proc_argumente(pid);
  if (args.empty()) return false;  // a zombie has no command line
  if (!warte_auf_.empty()) {
    bool genannt = false;
    for (size_t i = 1; i < args.size(); ++i) genannt = genannt || args[i] == warte_auf_;
    if (!genannt) return false;
  }
  if (!programm_.empty() && args[0] != programm_) return false;
  return ist_nachkomme(pid);
}

bool Nachfolger::suchen() {
  if (pid_ > 0) return true;
  for (long pid : alle_prozesse()) {
    if (!passt(pid)) continue;
    int fd = pidfd_oeffnen(pid);
    // Checked once more through the pidfd: the process id still names it.
    if (fd >= 0 && passt(pid)) {
      pid_ = pid;
      griff_ = fd;
      return true;
    }
    if (fd >= 0) close(fd);
  }
  return false;
}

int Nachfolger::warten(double sekunden) {
  if (pid_ <= 0) return -1;
  auto bis = frist(sekunden);
  do {
    int st = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid_), &st, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      close(static_cast<int>(griff_));
      griff_ = -1;
      return exit_status(st);
    }
    // Not (yet) a child of this process: its parent has not ended. Once the
    // process itself has ended, its status went to that parent.
    if (r < 0 && errno == ECHILD && pidfd_beendet(static_cast<int>(griff_), 0) && elternprozess(pid_) != getpid()) {
      pid_ = -1;
      close(static_cast<int>(griff_));
      griff_ = -1;
      return -1;
    }
    kurz_warten();
  } while (Uhr::now() < bis);
  nicht_eingetreten(sekunden, "das Ende des Nachfolgers " + std::to_string(pid_));
  return -1;
}

void Nachfolger::gehaltenen_beenden() {
  syscall(SYS_pidfd_send_signal, static_cast<int>(griff_), SIGKILL, nullptr, 0);
  pidfd_beendet(static_cast<int>(griff_), 10000);
  // Collected here when it is this process's child; otherwise by its parent.
  waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG);
  close(static_cast<int>(griff_));
  pid_ = -1;
  griff_ = -1;
}

void Nachfolger::beenden() {
  // The starter first: once it has ended it can start nothing more.
  if (alt_) alt_->stop();
  if (pid_ > 0) gehaltenen_beenden();
  // Others that fit as well (a killed one no longer does: a zombie has no
  // command line).
  for (int i = 0; i < 100 && suchen(); ++i) gehaltenen_beenden();
}

ProzessBild prozess_bild(long pid) {
  ProzessBild b;
  const std::string pfad = "/proc/" + std::to_string(pid);
  b.argumente = proc_argumente(pid);
  std::error_code ec;
  b.arbeitsordner = fs::read_symlink(pfad + "/cwd", ec).string();
  std::string teil;
  for (char c : datei_lesen(pfad + "/environ")) {
    if (c != '\0') {
      teil += c;
    } else {
      b.umgebung.push_back(teil);
      teil.clear();
    }
  }
  return b;
}

// ---- the test process ----

long offene_griffe() {
  long n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long faden_id() { return static_cast<long>(gettid()); }

std::optional<bool> liest_eingabe(long pid) {
  const std::string pfad = "/proc/" + std::to_string(pid);
  if (zustand_von(pfad + "/stat").zustand != 'S') return false;
  // "number arg1 arg2 ...", the arguments in hexadecimal.
  std::istringstream aufruf(datei_lesen(pfad + "/syscall"));
  long nummer = -1;
  std::string fd;
  return aufruf >> nummer >> fd && nummer == SYS_read && fd == "0x0";
}

std::optional<bool> faden_wartet(long id) {
  const std::string task = "/proc/self/task/" + std::to_string(id);
  // Asleep, and the system call it sleeps in is the futex of a lock.
  if (zustand_von(task + "/stat").zustand != 'S') return false;
  std::istringstream aufruf(datei_lesen(task + "/syscall"));
  long nummer = -1;
  return aufruf >> nummer && nummer == SYS_futex;
}

void prozesse_vorbereiten() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("PR_SET_CHILD_SUBREAPER fehlgeschlagen");
}

bool kinder_beendet(double sekunden) {
  auto bis = frist(sekunden);
  while (true) {
    bool laeuft = false;
    for (long pid : kinder()) {
      Zustand z = zustand(pid);
      laeuft = laeuft || (z.ppid >= 0 && z.zustand != 'Z');
    }
    if (!laeuft) return true;
    if (Uhr::now() >= bis) {
      nicht_eingetreten(sekunden, "das Ende aller Kindprozesse des Tests");
      return false;
    }
    kurz_warten();
  }
}

std::vector<std::string> uebrige_prozesse_beenden() {
  std::vector<std::string> liefen;
  for (long pid : kinder()) {
    auto args = proc_argumente(pid);
    int st = 0;
    // A process the test has just killed (a time limit, the end of a
    // process group) may still be on its way out: it gets a moment to end.
    bool geendet = false;
    for (auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(3);;) {
      if (waitpid(static_cast<pid_t>(pid), &st, WNOHANG) == pid) {
        geendet = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= bis) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (geendet) continue;
    std::string zeile;
    for (const auto& a : args) zeile += (zeile.empty() ? "" : " ") + a;
    liefen.push_back("Prozess " + std::to_string(pid) + ": " + zeile);
    kind_beenden(static_cast<pid_t>(pid));
  }
  return liefen;
}

}  // namespace taverdo::test
