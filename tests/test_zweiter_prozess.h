// A second process working on an SQLite file, as a backup tool, a sync tool
// or a writer that crashes does: forked before the test starts any thread,
// it waits until told, runs its work, reports back and then stays alive
// (holding whatever lock its work took) until the test kills it.
//
// Windows cannot fork: there the work runs on a thread of its own with
// connections of its own. SQLite's locks on Windows belong to the file
// handle, not the process, so they stand against the program's connections
// just the same; "killing" closes those connections, which releases the
// locks as the end of a process does, but rolls back instead of leaving a
// hot journal behind (KANN_ABBRECHEN).
#pragma once
#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace taverdo::test {

// The connections the work opened (closed when a thread-run work ends).
inline std::vector<sqlite3*>& verbindungen_der_arbeit() {
  thread_local std::vector<sqlite3*> v;
  return v;
}

#ifdef _WIN32

class ZweiterProzess {
 public:
  // Killed in the middle of a transaction, the work leaves its journal.
  static constexpr bool KANN_ABBRECHEN = false;

  explicit ZweiterProzess(std::function<bool(const std::string&)> arbeit) {
    faden_ = std::thread([this, arbeit = std::move(arbeit)] {
      std::unique_lock l(m_);
      cv_.wait(l, [this] { return auftrag_ || ende_; });
      if (auftrag_) {
        const std::string a = *auftrag_;
        l.unlock();
        const bool ok = arbeit(a);
        l.lock();
        ergebnis_ = ok ? 1 : 0;
        cv_.notify_all();
        cv_.wait(l, [this] { return ende_; });
      }
      for (sqlite3* h : verbindungen_der_arbeit()) sqlite3_close_v2(h);
      verbindungen_der_arbeit().clear();
    });
  }
  ~ZweiterProzess() { toeten(); }
  ZweiterProzess(const ZweiterProzess&) = delete;
  ZweiterProzess& operator=(const ZweiterProzess&) = delete;

  bool ausfuehren(const std::string& auftrag = {}) {
    std::unique_lock l(m_);
    auftrag_ = auftrag;
    cv_.notify_all();
    cv_.wait(l, [this] { return ergebnis_ >= 0; });
    return ergebnis_ == 1;
  }

  void toeten() {
    if (!faden_.joinable()) return;
    {
      std::lock_guard l(m_);
      ende_ = true;
    }
    cv_.notify_all();
    faden_.join();
  }

 private:
  std::thread faden_;
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<std::string> auftrag_;
  int ergebnis_ = -1;
  bool ende_ = false;
};

#else

class ZweiterProzess {
 public:
  // Killed in the middle of a transaction, the work leaves its journal.
  static constexpr bool KANN_ABBRECHEN = true;

  // Forks at once; the child runs arbeit only when ausfuehren() is called,
  // with the text given there (a path known only later, for instance).
  // arbeit returns false on failure (reported to ausfuehren()).
  explicit ZweiterProzess(std::function<bool(const std::string&)> arbeit) {
    int hin[2], her[2];
    if (pipe(hin) != 0 || pipe(her) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(hin[1]);
      close(her[0]);
      char c = 0;
      std::string auftrag;
      while (read(hin[0], &c, 1) == 1 && c != '\n') auftrag += c;
      if (c != '\n') _exit(0);
      char ok = arbeit(auftrag) ? 'j' : 'n';
      if (write(her[1], &ok, 1) != 1) _exit(1);
      // Stays until killed, or until the test's end of the pipe closes.
      while (read(hin[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(hin[0]);
    close(her[1]);
    an_ = hin[1];
    von_ = her[0];
  }
  ~ZweiterProzess() { toeten(); }
  ZweiterProzess(const ZweiterProzess&) = delete;
  ZweiterProzess& operator=(const ZweiterProzess&) = delete;

  // Lets the child run its work; true when it reports success.
  bool ausfuehren(const std::string& auftrag = {}) {
    const std::string zeile = auftrag + "\n";
    if (write(an_, zeile.data(), zeile.size()) != static_cast<ssize_t>(zeile.size())) return false;
    char ok = 0;
    return read(von_, &ok, 1) == 1 && ok == 'j';
  }

  // Ends the child at once with SIGKILL, in the middle of whatever it does.
  void toeten() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    close(an_);
    close(von_);
  }

 private:
  pid_t pid_ = -1;
  int an_ = -1;
  int von_ = -1;
};

#endif

// Runs SQL on a connection of the child's own; false on any error. The
// connection stays open (and with it any lock or open transaction).
inline bool sql_im_kind(const std::string& pfad, const std::string& sql) {
  sqlite3* h = nullptr;
  if (sqlite3_open(pfad.c_str(), &h) != SQLITE_OK) return false;
  verbindungen_der_arbeit().push_back(h);
  return sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace taverdo::test
