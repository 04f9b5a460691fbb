// The successor of a restart in tests: started by the old process, it becomes
// the test's child once the old one is gone (the test process must be a child
// subreaper), so its exit status can be read. Killed at the end.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "hilfe/testserver.h"

namespace taverdo::test {

class Nachfolger {
 public:
  // Waits until a child of this process appears.
  static std::optional<Nachfolger> finden(double sekunden) {
    auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
    while (std::chrono::steady_clock::now() < bis) {
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::istringstream kinder(datei_lesen((task.path() / "children").string()));
        long pid;
        if (kinder >> pid) return Nachfolger(pid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  Nachfolger(Nachfolger&& n) noexcept : pid_(n.pid_) { n.pid_ = -1; }
  ~Nachfolger() {
    if (pid_ > 0) {
      kill(static_cast<pid_t>(pid_), SIGKILL);
      waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
  }
  long pid() const { return pid_; }
  // Its exit status within the time, or -1.
  int warten(double sekunden) {
    auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
    while (pid_ > 0 && std::chrono::steady_clock::now() < bis) {
      int st = 0;
      if (waitpid(static_cast<pid_t>(pid_), &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  explicit Nachfolger(long pid) : pid_(pid) {}
  long pid_;
};

}  // namespace taverdo::test
