// The thread that gives free memory back after large answers, started with
// the first one.
#include "server/speicher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/plattform.h"
#include "sicherung/taeglich.h"

namespace taverdo {

namespace {

std::mutex sperre;
std::condition_variable wecker;
bool angefordert = false;

[[noreturn]] void schleife() {
  for (;;) {
    {
      std::unique_lock l(sperre);
      wecker.wait(l, [] { return angefordert; });
    }
    // Returned pages would be faulted in again by the next request: wait
    // until the load is over.
    while (ruhe_ms() < SPEICHER_RUHE_MS) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard l(sperre);
      angefordert = false;
    }
    plattform::speicher_zurueckgeben();
  }
}

}  // namespace

void speicher_nach_grosser_antwort() {
  static std::once_flag einmal;
  try {
    std::call_once(einmal, [] { std::thread(schleife).detach(); });
  } catch (...) {
    // Without a thread the memory stays with the allocator; the answer is
    // not affected.
    return;
  }
  {
    std::lock_guard l(sperre);
    angefordert = true;
  }
  wecker.notify_one();
}

}  // namespace taverdo
