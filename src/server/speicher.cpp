// The thread that gives free memory back after answers, started with the
// first one.
#include "server/speicher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/plattform.h"
#include "server/ruhe.h"

namespace taverdo {

namespace {

using Uhr = std::chrono::steady_clock;

std::mutex sperre;
// Never destroyed: the thread waits on it until the process ends, and
// destroying a condition variable with a waiter blocks the exit in glibc.
std::condition_variable& wecker = *new std::condition_variable;
// Read without the lock on every answer: under load it stays set while the
// thread waits for quiet, so answers take no lock.
std::atomic<bool> angefordert{false};
Uhr::time_point angefordert_um;  // the last large answer, guarded by sperre

// Quiet: no request for a while, and none written since that one's end.
bool ruhig() {
  std::lock_guard l(sperre);
  return ruhe_ms() >= SPEICHER_RUHE_MS && Uhr::now() - angefordert_um >= std::chrono::milliseconds(SPEICHER_RUHE_MS);
}

[[noreturn]] void schleife() {
  for (;;) {
    {
      std::unique_lock l(sperre);
      wecker.wait(l, [] { return angefordert.load(); });
      // Cleared before waiting: an answer that ends during the wait asks
      // for another round.
      angefordert = false;
    }
    // Returned pages would be faulted in again by the next request: wait
    // until the load is over.
    while (!ruhig()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    plattform::speicher_zurueckgeben();
  }
}

bool thread_laeuft() {
  static std::once_flag einmal;
  try {
    std::call_once(einmal, [] { std::thread(schleife).detach(); });
  } catch (...) {
    // Without a thread the memory stays with the allocator; the answer is
    // not affected.
    return false;
  }
  return true;
}

}  // namespace

void speicher_nach_antwort() {
  if (angefordert.load(std::memory_order_relaxed) || !thread_laeuft()) return;
  {
    std::lock_guard l(sperre);
    angefordert = true;
  }
  wecker.notify_one();
}

void speicher_nach_grosser_antwort() {
  if (!thread_laeuft()) return;
  {
    std::lock_guard l(sperre);
    angefordert = true;
    angefordert_um = Uhr::now();
  }
  wecker.notify_one();
}

}  // namespace taverdo
