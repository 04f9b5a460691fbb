// A second process working on an SQLite file, as a backup tool, a sync tool
// or a writer that crashes does: forked before the test starts any thread,
// it waits until told, runs its work, reports back and then stays alive
// (holding whatever lock its work took) until the test kills it.
#pragma once
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace taverdo::test {

class ZweiterProzess {
 public:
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

// Runs SQL on a connection of the child's own; false on any error. The
// connection stays open (and with it any lock or open transaction).
inline bool sql_im_kind(const std::string& pfad, const std::string& sql) {
  sqlite3* h = nullptr;
  if (sqlite3_open(pfad.c_str(), &h) != SQLITE_OK) return false;
  return sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace taverdo::test
