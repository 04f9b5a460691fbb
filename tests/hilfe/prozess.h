// Child processes of the tests: the program file run to its end, the program
// serving in the background, and the processes the program starts by itself
// (the successor of a restart). Each is ended by its process id however the
// test ends, and whatever a test leaves behind is ended after it. All process
// handling of the tests lives in this file pair.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace taverdo::test {

// The program file under test: beside the test program on Windows (the
// build's own path means nothing to a Windows process), else the path the
// build gave.
#ifdef _WIN32
std::string programm_im_test();
#define TAVERDO_BINARY ::taverdo::test::programm_im_test()
#endif

// The name a copy of the program file gets in a folder of a test's own.
#ifdef _WIN32
inline const std::string PROGRAMMNAME = "taverdo.exe";
#else
inline const std::string PROGRAMMNAME = "taverdo";
#endif

// The device that reads as empty.
#ifdef _WIN32
inline constexpr const char* NULLGERAET = "NUL";
#else
inline constexpr const char* NULLGERAET = "/dev/null";
#endif

// The variable that names the system's temporary folder (Windows reads TMP
// first).
#ifdef _WIN32
inline const std::string TEMP_VARIABLE = "TMP";
#else
inline const std::string TEMP_VARIABLE = "TMPDIR";
#endif

// How long a test waits for an event of the program (a port that answers,
// a process that ends, a line of output) before it gives up: minutes, for
// a machine that is busy with other builds and a program under a sanitizer.
// A wait that passes this deadline fails and names what it waited for.
inline constexpr double WARTEFRIST = 180;

// Sets (or, without a value, removes) a variable of this process's
// environment, which the processes started afterwards inherit.
void variable_setzen(const std::string& name, const std::optional<std::string>& wert);

// This process's environment with the changes (the value "\x01unset"
// removes a variable) as "NAME=value" texts, for execve. A child forked
// from the test process, which runs threads, gets it ready-made: between
// fork and exec it may allocate nothing and call no setenv (a lock another
// thread held at the fork stays held in the child). POSIX only.
#ifndef _WIN32
std::vector<std::string> umgebung_mit(const std::map<std::string, std::string>& aenderungen);
#endif

// Runs the program file as a child process: arguments, extra environment
// (the value "\x01unset" removes a variable), standard input; returns exit
// status (-2: killed at the time limit) and both streams. On Windows the
// streams come with CR LF line ends; when every line ends so, the tests get
// them with "\n" (a bare "\n" among them leaves the text as it was, and
// the comparison shows it). The same holds for ausgabe() below.
struct ProzessErgebnis {
  int status = -1;
  std::string aus;
  std::string fehler;
};
ProzessErgebnis programm_ausfuehren(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& umgebung = {},
                                    const std::string& eingabe = {}, const std::string& arbeitsordner = {},
                                    const std::string& programm = TAVERDO_BINARY, double zeitlimit = WARTEFRIST);

// Starts the program as a background child; stop() and the destructor kill it.
class LaufendesProgramm {
 public:
  LaufendesProgramm(const std::vector<std::string>& args, const std::map<std::string, std::string>& umgebung,
                    const std::string& programm = TAVERDO_BINARY);
  ~LaufendesProgramm();
  LaufendesProgramm(const LaufendesProgramm&) = delete;
  LaufendesProgramm& operator=(const LaufendesProgramm&) = delete;
  // Waits until /status answers on the port (false after the time limit or
  // when the program has ended).
  bool warten_auf_port(int port, double sekunden = WARTEFRIST);
  // Waits for the child to end; its exit status, or -1 after the limit.
  int warten(double sekunden = WARTEFRIST);
  // Output so far (standard output and error together).
  std::string ausgabe() const;
  void stop();
  // The process id it was started with (also after it has ended).
  int pid() const { return gestartet_; }
  bool laeuft() const { return pid_ > 0; }

 private:
  int pid_ = -1;
  int gestartet_ = -1;
  std::string log_;
  std::intptr_t griff_ = -1;  // Windows: the process handle
};

// A process that the program under test started by itself, known by its
// command line and always a descendant of this test process. The guard
// exists before the process does: its destructor ends the starter first (so
// that nothing more is started), then every process that fits, whether it
// was found or not.
class Nachfolger {
 public:
  // The successor of a restart of alt: its command line names alt's process
  // id with --warte-auf=.
  explicit Nachfolger(LaufendesProgramm& alt);
  // Any process that runs the program file programm (absolute path).
  static Nachfolger der_datei(const std::string& programm);
  ~Nachfolger();
  Nachfolger(Nachfolger&& n) noexcept;
  Nachfolger(const Nachfolger&) = delete;
  Nachfolger& operator=(const Nachfolger&) = delete;
  Nachfolger& operator=(Nachfolger&&) = delete;

  // One look: true when a fitting process runs now (it is then held).
  bool suchen();
  // Waits until a fitting process runs; false after the time limit.
  bool finden(double sekunden = WARTEFRIST);
  // The process id of the process found, or -1.
  long pid() const { return pid_; }
  // Waits for the process found to end; its exit status, or -1 after the
  // limit (or when it was not this process's child).
  int warten(double sekunden = WARTEFRIST);

 private:
  Nachfolger(LaufendesProgramm* alt, std::string warte_auf, std::string programm);
  bool passt(long pid) const;
  void gehaltenen_beenden();
  void beenden();
  LaufendesProgramm* alt_ = nullptr;
  std::string warte_auf_;  // "--warte-auf=<pid>", or empty
  std::string programm_;   // the program file, or empty
  long pid_ = -1;
  std::intptr_t griff_ = -1;  // a pidfd, or on Windows the process handle
};

// What a process of this test runs with: its arguments (the program first),
// its working folder and its environment ("NAME=value"); empty where it
// cannot be read (a process that has ended).
struct ProzessBild {
  std::vector<std::string> argumente;
  std::string arbeitsordner;
  std::vector<std::string> umgebung;
};
ProzessBild prozess_bild(long pid);

// How many file descriptors (Windows: handles) this process holds open.
long offene_griffe();

// The id of the calling thread.
long faden_id();
// The thread of this process with the id is blocked on a lock (a mutex or
// condition variable), as opposed to running or waiting for input. Linux
// only (it reads /proc): elsewhere there is no answer.
std::optional<bool> faden_wartet(long id);

// The process (its main thread) waits in a read of its standard input.
// Linux only, like faden_wartet.
std::optional<bool> liest_eingabe(long pid);

// Called once before the first test: orphans of this process's descendants
// (a successor once its predecessor has ended) become its children, so that
// they can be waited for and ended (on Windows: every process started from
// here, with whatever it starts, belongs to one job object).
void prozesse_vorbereiten();

// Waits until no child process of this test runs any more (an orphan that
// became its child included); those that ended are left to be collected by
// whoever waits for them. False after the time limit.
bool kinder_beendet(double sekunden = WARTEFRIST);

// Ends and collects every child process still there; the command lines of
// those that still ran.
std::vector<std::string> uebrige_prozesse_beenden();

}  // namespace taverdo::test
