// The child processes of the test helpers between fork and exec. The test
// process runs threads (web sites, in-process servers, their thread pools),
// and a lock one of them holds at the fork stays held in the child: an
// allocation there could wait for ever, and the program would never start.
// AddressSanitizer's allocator is not made safe across fork, so under it
// every allocation in such a child is watched: the child ends with its own
// status instead of allocating.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>

#include "hilfe/prozess.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's interface (GCC ships no header of it): functions
// called on every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*anfordern)(const volatile void*, size_t),
                                                         void (*freigeben)(const volatile void*));
#endif

using namespace taverdo::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The status a child ends with when it allocated before exec.
constexpr int ANGEFORDERT = 99;

std::atomic<bool> g_wachen{false};
pid_t g_test_prozess = 0;

// Called by the allocator for every allocation and release, in whatever
// process the memory lives: in a forked child (another process id) it ends
// the child at once, with only async-signal-safe calls.
void beim_anfordern(const volatile void*, size_t) {
  if (g_wachen.load(std::memory_order_relaxed) && getpid() != g_test_prozess) _exit(ANGEFORDERT);
}
void beim_freigeben(const volatile void*) {
  if (g_wachen.load(std::memory_order_relaxed) && getpid() != g_test_prozess) _exit(ANGEFORDERT);
}

struct Wache {
  Wache() {
    static const bool eingerichtet = [] {
      g_test_prozess = getpid();
      return __sanitizer_install_malloc_and_free_hooks(beim_anfordern, beim_freigeben) != 0;
    }();
    if (!eingerichtet) throw std::runtime_error("die Haken des Allokators ließen sich nicht einrichten");
    g_wachen = true;
  }
  ~Wache() { g_wachen = false; }
};
#endif

}  // namespace

// Both ways of starting a program, with variables set and removed: the
// child only execs. The shell started reports its environment, which shows
// that the changes arrived all the same.
TEST(Kindprozess, ZwischenForkUndExecWirdNichtsAngefordert) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "die Anforderungen des Kindes sieht nur der Allokator des AddressSanitizers";
#else
  variable_setzen("KIND_WEG", std::string("da"));
  const std::map<std::string, std::string> umgebung = {{"KIND_NEU", "gesetzt"}, {"KIND_WEG", "\x01unset"}};
  const std::string befehl = "echo \"$KIND_NEU/${KIND_WEG-entfernt}/$VVZ_NO_BROWSER\"";
  ProzessErgebnis e;
  int status = -1;
  std::string ausgabe;
  {
    Wache wache;
    e = programm_ausfuehren({"-c", befehl}, umgebung, "", "/", "/bin/sh");
    LaufendesProgramm p({"-c", befehl}, umgebung, "/bin/sh");
    status = p.warten();
    ausgabe = p.ausgabe();
  }
  variable_setzen("KIND_WEG", std::nullopt);
  EXPECT_EQ(e.status, 0) << (e.status == ANGEFORDERT ? "das Kind hat vor exec Speicher angefordert" : e.fehler);
  EXPECT_EQ(e.aus, "gesetzt/entfernt/1\n");
  EXPECT_EQ(status, 0) << (status == ANGEFORDERT ? "das Kind hat vor exec Speicher angefordert" : ausgabe);
  EXPECT_EQ(ausgabe, "gesetzt/entfernt/1\n");
#endif
}
