// POSIX implementation of the platform layer (Linux and other Unix systems).
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/plattform.h"

namespace taverdo::plattform {

std::string programmdatei() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return {};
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
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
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

}  // namespace taverdo::plattform
