// POSIX implementation of running a tool with captured output. The program
// runs no system tool on these systems in operation; the same interface
// serves tests and keeps both halves alike.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "platform/befehl.h"

namespace taverdo::plattform {

namespace {

using Uhr = std::chrono::steady_clock;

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

void schliessen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Waits for the child until the deadline; its exit code, or nothing.
std::optional<long long> ernten(pid_t pid, Uhr::time_point bis) {
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -static_cast<long long>(WTERMSIG(st));
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Uhr::now() >= bis) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

BefehlErgebnis befehl_ausfuehren(const std::vector<std::string>& befehl, double zeitlimit) {
  BefehlErgebnis e;
  if (befehl.empty()) {
    e.meldung = "kein Programm angegeben";
    return e;
  }
  // Everything the child needs is built before fork: a process with several
  // threads may only make async-signal-safe calls in between.
  std::vector<char*> argv;
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  rlimit grenze{};
  long hoechstens = getrlimit(RLIMIT_NOFILE, &grenze) == 0 && grenze.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(std::min<rlim_t>(grenze.rlim_cur, 1 << 20))
                        : 1 << 16;

  int aus[2] = {-1, -1}, err[2] = {-1, -1}, meld[2] = {-1, -1};
  if (pipe2(aus, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(meld, O_CLOEXEC) != 0) {
    e.meldung = std::strerror(errno);
    for (int* p : {aus, err, meld}) {
      schliessen(p[0]);
      schliessen(p[1]);
    }
    return e;
  }
  pid_t pid = fork();
  if (pid == 0) {
    sigset_t alle;
    sigemptyset(&alle);
    sigprocmask(SIG_SETMASK, &alle, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A group of its own: a tool that overruns its time is ended together
    // with whatever it started.
    setpgid(0, 0);
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, STDIN_FILENO);
    dup2(aus[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    andere_schliessen(meld[1], hoechstens);
    execv(argv[0], argv.data());
    int fehler = errno;
    ssize_t n = write(meld[1], &fehler, sizeof fehler);
    (void)n;
    _exit(127);
  }
  int fork_fehler = errno;
  if (pid > 0) setpgid(pid, pid);  // the same as the child does, whoever is first
  schliessen(aus[1]);
  schliessen(err[1]);
  schliessen(meld[1]);
  if (pid < 0) {
    schliessen(aus[0]);
    schliessen(err[0]);
    schliessen(meld[0]);
    e.meldung = std::strerror(fork_fehler);
    return e;
  }
  // A successful exec closes the report pipe: nothing to read.
  int exec_fehler = 0;
  ssize_t n;
  while ((n = read(meld[0], &exec_fehler, sizeof exec_fehler)) < 0 && errno == EINTR) {
  }
  schliessen(meld[0]);
  auto bis = Uhr::now() + std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(zeitlimit));
  if (n > 0) {
    schliessen(aus[0]);
    schliessen(err[0]);
    ernten(pid, Uhr::now() + std::chrono::seconds(5));
    e.meldung = std::string(std::strerror(exec_fehler)) + ": " + befehl[0];
    return e;
  }

  // Both streams are read as they come: a child that fills one pipe while
  // nobody reads it would wait for ever.
  bool zeit_um = false;
  char puffer[65536];
  while (aus[0] >= 0 || err[0] >= 0) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
    if (rest <= 0) {
      zeit_um = true;
      break;
    }
    pollfd fds[2] = {{aus[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int r = poll(fds, 2, static_cast<int>(std::min<long long>(rest, 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? aus[0] : err[0];
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t k = read(fd, puffer, sizeof puffer);
      if (k > 0)
        (i == 0 ? e.aus : e.fehler).append(puffer, static_cast<size_t>(k));
      else if (k == 0 || errno != EINTR)
        schliessen(fd);
    }
  }
  schliessen(aus[0]);
  schliessen(err[0]);
  std::optional<long long> code;
  if (!zeit_um) code = ernten(pid, bis);
  if (!code) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    ernten(pid, Uhr::now() + std::chrono::seconds(5));
    e.aus.clear();
    e.fehler.clear();
    std::ostringstream text;
    text << "Zeitlimit von " << zeitlimit << " Sekunden überschritten";
    e.meldung = text.str();
    return e;
  }
  e.beendet = true;
  e.code = *code;
  return e;
}

std::string konsolen_text(const std::string& bytes) { return utf8_bereinigen(bytes); }

std::optional<std::string> systemprogramm(const std::string&) { return std::nullopt; }

}  // namespace taverdo::plattform
