// Starting the successor at the platform layer: what the new process gets
// (arguments, environment, working directory, descriptors, session) and
// how a start that cannot happen is reported.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/text.h"
#include "hilfe/testserver.h"
#include "platform/plattform.h"

using namespace taverdo;
using namespace taverdo::test;
#ifdef _WIN32

// Both run the POSIX start of a process (a shell, /proc, the session, the
// reaping of the child).
TEST(ProzessStarten, ArgumenteUmgebungOrdnerUndDeskriptoren) {
  GTEST_SKIP() << "prüft den Prozessstart unter POSIX (/bin/sh, /proc, Sitzung)";
}
TEST(ProzessStarten, FehlschlagWirdGemeldet) {
  GTEST_SKIP() << "prüft den Prozessstart unter POSIX (/bin/true, waitpid)";
}

#else

namespace fs = std::filesystem;

namespace {

// Waits for the started child and gives its exit status, or -1.
int ende_abwarten(long pid, double sekunden) {
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
  while (std::chrono::steady_clock::now() < bis) {
    int st = 0;
    if (waitpid(static_cast<pid_t>(pid), &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(static_cast<pid_t>(pid), SIGKILL);
  waitpid(static_cast<pid_t>(pid), nullptr, 0);
  return -1;
}

}  // namespace

// The new process runs in the given folder, in a session of its own, with
// the arguments as given, the environment changed as asked, and no
// descriptor of this process beyond the standard three.
TEST(ProzessStarten, ArgumenteUmgebungOrdnerUndDeskriptoren) {
  TempOrdner ordner;
  // Descriptors open in the parent without close-on-exec, as a listening
  // socket or a database file may be.
  int offen = open((ordner / "offen").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(offen, 3);
  setenv("TAVERDO_TEST_BLEIBT", "ja", 1);
  setenv("TAVERDO_TEST_WEG", "x", 1);
  setenv("TAVERDO_TEST_NEU", "alt", 1);
  auto starten = [&](const std::string& skript) {
    long pid =
        plattform::prozess_starten({"/bin/sh", "-c", skript, "sh", "ein wort", "zwei\"drei"},
                                   {{"TAVERDO_TEST_WEG", std::nullopt}, {"TAVERDO_TEST_NEU", "neu wert"}},
                                   ordner.pfad().string(), plattform::Fenster::neue_konsole);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(ende_abwarten(pid, WARTEFRIST), 0);
  };
  starten(
      "printf '%s|' \"$1\" \"$2\" > aus; "
      "echo \"$TAVERDO_TEST_BLEIBT,${TAVERDO_TEST_WEG-fehlt},$TAVERDO_TEST_NEU\" >> aus; pwd >> aus; "
      "cut -d' ' -f6 /proc/$$/stat >> aus; echo $$ >> aus");
  // ls in place of the shell: its own listing opens descriptor 3, and any
  // inherited one would push that further up.
  starten("exec ls /proc/self/fd > fds");
  close(offen);
  unsetenv("TAVERDO_TEST_BLEIBT");
  unsetenv("TAVERDO_TEST_WEG");
  unsetenv("TAVERDO_TEST_NEU");

  auto z = teilen(datei_lesen(ordner / "aus"), '\n');
  ASSERT_GE(z.size(), 4u) << datei_lesen(ordner / "aus");
  EXPECT_EQ(z[0], "ein wort|zwei\"drei|ja,fehlt,neu wert");
  EXPECT_EQ(fs::path(z[1]), fs::canonical(ordner.pfad()));
  EXPECT_EQ(z[2], z[3]) << "die Sitzung gehört dem neuen Prozess";
  EXPECT_EQ(datei_lesen(ordner / "fds"), "0\n1\n2\n3\n") << "geerbte Deskriptoren";
}

// A program that cannot be started, or a working folder that does not
// exist: an exception with the system's reason, no process left behind.
TEST(ProzessStarten, FehlschlagWirdGemeldet) {
  TempOrdner ordner;
  struct Fall {
    const char* name;
    std::string programm;
    std::string arbeitsordner;
    std::string genannt;  // the path the message names
  };
  const std::vector<Fall> faelle = {
      {"Programm fehlt", ordner / "gibt-es-nicht", ordner.pfad().string(), ordner / "gibt-es-nicht"},
      {"Ordner fehlt", "/bin/true", ordner / "fehlt", ordner / "fehlt"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    try {
      plattform::prozess_starten({f.programm}, {}, f.arbeitsordner, plattform::Fenster::neue_konsole);
      ADD_FAILURE() << "kein Fehler gemeldet";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "No such file or directory: " + f.genannt);
    }
    // The failed child has been reaped: this process has no child left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
}

#endif
