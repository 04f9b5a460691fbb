// POSIX implementation of the platform layer (Linux and other Unix systems).
#include <pwd.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <chrono>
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
  // A peer that closes its connection early must not end the process.
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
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
  pid_t pid = fork();
  if (pid == 0) {
    // Detach from the console; the browser's own output is not ours.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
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

void sofort_beenden(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace taverdo::plattform
