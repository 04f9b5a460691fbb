// POSIX implementation of the platform layer (Linux and other Unix systems).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/plattform.h"

namespace taverdo::plattform {

std::string programmdatei() {
  // Read once, at start: once the self-update has moved the running file
  // aside, the link names the moved file, not the program file.
  static const std::string pfad = [] {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }();
  return pfad;
}

void konsole_vorbereiten(const std::string&) {
  // A peer that closes its connection early, or a console pipe whose reader
  // has gone, must not end the process.
  signal(SIGPIPE, SIG_IGN);
  // Each line reaches a file or pipe as soon as it is complete, so that a
  // log shows the banner while the server runs. Nothing has been written to
  // standard output yet; standard error is unbuffered from the start (the
  // start-time warning may already have used it).
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool eingabe_ist_terminal() { return isatty(STDIN_FILENO) == 1; }

namespace {
volatile sig_atomic_t g_unterbrochen = 0;
void bei_unterbrechung(int) { g_unterbrochen = 1; }
}  // namespace

std::optional<std::string> zeile_lesen(const std::string& prompt, bool verbergen) {
  std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  termios alt{};
  bool echo_aus = verbergen && eingabe_ist_terminal() && tcgetattr(STDIN_FILENO, &alt) == 0;
  if (echo_aus) {
    termios neu = alt;
    neu.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &neu);
  }
  // Ctrl+C ends the read (no SA_RESTART) instead of the process, so that the
  // echo is switched back on and the caller can report the interruption.
  struct sigaction sa{}, sa_alt{};
  sa.sa_handler = bei_unterbrechung;
  sigemptyset(&sa.sa_mask);
  g_unterbrochen = 0;
  sigaction(SIGINT, &sa, &sa_alt);
  std::string zeile;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') zeile.push_back(static_cast<char>(c));
  sigaction(SIGINT, &sa_alt, nullptr);
  if (echo_aus) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &alt);
    std::fputs("\n", stdout);
  }
  if (g_unterbrochen) {
    std::clearerr(stdin);
    return std::nullopt;
  }
  if (c == EOF && zeile.empty()) return std::nullopt;
  if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
  return zeile;
}

void browser_oeffnen(const std::string& url) {
  // Other threads may run: between fork and exec only async-signal-safe
  // calls. The intermediate child ends at once and is reaped here, so the
  // opener (which may live as long as the browser) leaves no zombie behind.
  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    if (fork() != 0) _exit(0);
    // The browser's own messages are not ours.
    int nul = open("/dev/null", O_RDWR);
    if (nul >= 0) {
      dup2(nul, STDIN_FILENO);
      dup2(nul, STDOUT_FILENO);
      dup2(nul, STDERR_FILENO);
    }
    execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

std::string rechnername() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

std::string betriebssystem_benutzer() {
  // getpwuid_r: pages of several requests ask at once, and getpwuid's
  // record is one for the whole process.
  long vorschlag = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> puffer(vorschlag > 0 ? static_cast<size_t>(vorschlag) : 1024);
  passwd pw{};
  passwd* ergebnis = nullptr;
  for (;;) {
    int fehler = getpwuid_r(geteuid(), &pw, puffer.data(), puffer.size(), &ergebnis);
    if (fehler != ERANGE || puffer.size() >= 1024 * 1024) break;
    puffer.resize(puffer.size() * 2);
  }
  if (ergebnis && ergebnis->pw_name) return ergebnis->pw_name;
  return {};
}

void auf_prozess_warten(const std::string& pid_text, double sekunden) {
  if (pid_text.empty()) return;
  char* ende = nullptr;
  long pid = std::strtol(pid_text.c_str(), &ende, 10);
  if (!ende || *ende || pid <= 0) return;
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (std::chrono::steady_clock::now() < bis) {
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string trenner_angleichen(const std::string& pfad) {
  std::string r = pfad;
  for (auto& c : r)
    if (c == '\\') c = '/';
  return r;
}

std::string windows_normalform(const std::string& pfad) {
  std::string s = pfad;
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return s;
}

std::optional<std::string> umgebung(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool dieselbe_datei(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  // A case-insensitive file system (a mounted Windows share) may still show
  // one file under both names.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

void sofort_beenden(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

long prozess_id() { return static_cast<long>(getpid()); }

std::vector<std::string> befehlszeile(int argc, char** argv) { return {argv, argv + argc}; }

std::vector<std::string> argumente() {
  // The kernel keeps the command line as it was given to exec, each
  // argument ending with a zero byte; the first one is the program name.
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string roh((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> r;
  size_t a = 0;
  while (a < roh.size()) {
    size_t e = roh.find('\0', a);
    if (e == std::string::npos) e = roh.size();
    r.emplace_back(roh, a, e - a);
    a = e + 1;
  }
  if (!r.empty()) r.erase(r.begin());
  return r;
}

namespace {

extern "C" char** environ;

// Closes every descriptor from 3 up except the one to keep. Runs in the
// child between fork and exec, so only system calls.
void andere_schliessen(int behalten, long hoechstens) {
#ifdef SYS_close_range
  bool ok = true;
  if (behalten > 3) ok = syscall(SYS_close_range, 3u, static_cast<unsigned>(behalten - 1), 0u) == 0;
  if (ok && syscall(SYS_close_range, static_cast<unsigned>(behalten + 1), ~0u, 0u) == 0) return;
#endif
  for (long fd = 3; fd < hoechstens; ++fd)
    if (fd != behalten) close(static_cast<int>(fd));
}

bool gleicher_name(const std::string& eintrag, const std::string& name) {
  return eintrag.size() > name.size() && eintrag.compare(0, name.size(), name) == 0 &&
         eintrag[name.size()] == '=';
}

}  // namespace

long prozess_starten(const std::vector<std::string>& befehl, const std::vector<UmgebungAenderung>& umgebung,
                     const std::string& arbeitsordner, Fenster) {
  if (befehl.empty()) throw std::runtime_error("kein Programm angegeben");
  // Everything the child needs is built here: between fork and exec a
  // process with several threads may only make async-signal-safe calls.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& aenderung : umgebung) {
    const std::string& name = aenderung.first;
    std::erase_if(env, [&](const std::string& eintrag) { return gleicher_name(eintrag, name); });
    if (aenderung.second) env.push_back(name + "=" + *aenderung.second);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  rlimit grenze{};
  long hoechstens = getrlimit(RLIMIT_NOFILE, &grenze) == 0 && grenze.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(std::min<rlim_t>(grenze.rlim_cur, 1 << 20))
                        : 1 << 16;

  // The child reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), so the parent reads nothing.
  int rohr[2];
  if (pipe2(rohr, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  pid_t pid = fork();
  if (pid == 0) {
    close(rohr[0]);
    sigset_t alle;
    sigemptyset(&alle);
    sigprocmask(SIG_SETMASK, &alle, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A session of its own: Ctrl+C or a closed terminal of the old process
    // does not reach the new one.
    setsid();
    // What failed (0: the folder, 1: the program) and the error number.
    int fehler[2] = {0, 0};
    if (chdir(arbeitsordner.c_str()) != 0) {
      fehler[1] = errno;
    } else {
      andere_schliessen(rohr[1], hoechstens);
      execve(argv[0], argv.data(), envp.data());
      fehler[0] = 1;
      fehler[1] = errno;
    }
    ssize_t n = write(rohr[1], fehler, sizeof fehler);
    (void)n;
    _exit(127);
  }
  int fork_fehler = errno;
  close(rohr[1]);
  if (pid < 0) {
    close(rohr[0]);
    throw std::runtime_error(std::strerror(fork_fehler));
  }
  int fehler[2] = {0, 0};
  ssize_t n;
  while ((n = read(rohr[0], fehler, sizeof fehler)) < 0 && errno == EINTR) {
  }
  close(rohr[0]);
  if (n > 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error(std::strerror(fehler[1]) + std::string(": ") + (fehler[0] ? befehl[0] : arbeitsordner));
  }
  return pid;
}

bool prozess_laeuft(long pid) {
  if (pid <= 0) return false;
  int st = 0;
  pid_t r = waitpid(static_cast<pid_t>(pid), &st, WNOHANG);
  if (r == static_cast<pid_t>(pid)) return false;
  // Not (or no longer) our child: ask the system whether it exists.
  if (r < 0) return kill(static_cast<pid_t>(pid), 0) == 0;
  return true;
}

void prozess_abbrechen(long pid) {
  if (pid <= 0) return;
  kill(static_cast<pid_t>(pid), SIGKILL);
  int st = 0;
  while (waitpid(static_cast<pid_t>(pid), &st, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> ausgehende_ipv4(const std::string& ziel, int port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  std::optional<std::string> r;
  sockaddr_in an{};
  an.sin_family = AF_INET;
  an.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ziel.c_str(), &an.sin_addr) == 1 &&
      connect(s, reinterpret_cast<sockaddr*>(&an), sizeof an) == 0) {
    sockaddr_in ich{};
    socklen_t laenge = sizeof ich;
    char text[INET_ADDRSTRLEN] = {0};
    if (getsockname(s, reinterpret_cast<sockaddr*>(&ich), &laenge) == 0 &&
        inet_ntop(AF_INET, &ich.sin_addr, text, sizeof text))
      r = text;
  }
  close(s);
  return r;
}

std::optional<std::string> datei_dialog_zeigen(const DateiDialog&) {
  // The program serves from a Windows computer; a POSIX build has no dialog
  // of its own, and a toolkit started from a server process would show it
  // on whatever display happens to be set, if any. The path is typed.
  throw std::runtime_error("nur auf dem Windows-Server verfügbar");
}

void umgebung_setzen(const std::string& name, const std::string& wert) { setenv(name.c_str(), wert.c_str(), 1); }

bool auf_platte_schreiben(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

void speicher_zurueckgeben() {
#ifdef __GLIBC__
  // glibc keeps freed heap pages of every thread's arena; other C libraries
  // return large blocks by themselves.
  malloc_trim(0);
#endif
}

void speicher_einrichten() {
#ifdef __GLIBC__
  // A few heaps, each of which gives its memory back by itself. With one
  // heap for all threads, fifty requests at once queued on its lock (and
  // SQLite's page allocations with them): an office's load spent most of
  // its time there. glibc's own choice, eight heaps per core, is more than
  // a handful of busy requests need.
  mallopt(M_ARENA_MAX, 8);
  // Fixed thresholds: glibc raises both after every large block it gave
  // back, up to 32 and 64 MB, and then keeps large pages' buffers inside a
  // thread's heap, whose free top malloc_trim never returns (60 MB after
  // eight pages of 10,000 activities, seen in one run of two). Fixed, a
  // large buffer is mapped on its own and unmapped when freed, and a heap
  // shrinks as soon as more than its threshold is free at its top.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace taverdo::plattform
