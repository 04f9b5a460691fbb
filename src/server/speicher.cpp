// The thread that gives free memory back after answers, started with the
// first one and stopped at the end of the process.
#include "server/speicher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/plattform.h"
#include "server/ruhe.h"

namespace taverdo {

namespace {

using Uhr = std::chrono::steady_clock;

// The thread and what it shares with the requests. The one object is
// never destroyed: glibc's destructor of a condition variable waits for
// the threads blocked on it, so a static one hung every exit that runs
// destructors (the end of main, std::exit) while the thread slept in it,
// and a request thread that finishes a large answer during the exit must
// still find a live object. The thread itself ends at exit (anhalten).
struct Rueckgabe {
  std::mutex sperre;
  std::condition_variable wecker;
  // Read without the lock at the end of every answer: under load it stays
  // set while the thread waits for quiet, so answers take no lock.
  std::atomic<bool> angefordert{false};
  bool ende = false;
  Uhr::time_point angefordert_um;  // the last large answer
  std::thread faden;
  std::atomic<long> erledigt{0};
};

Rueckgabe& rueckgabe() {
  static Rueckgabe* r = new Rueckgabe;  // never destroyed, see above
  return *r;
}

// Quiet: no request for a while, and none written since that one's end.
bool ruhig(const Rueckgabe& r) {
  return ruhe_ms() >= SPEICHER_RUHE_MS &&
         Uhr::now() - r.angefordert_um >= std::chrono::milliseconds(SPEICHER_RUHE_MS);
}

void schleife() {
  Rueckgabe& r = rueckgabe();
  std::unique_lock l(r.sperre);
  for (;;) {
    r.wecker.wait(l, [&r] { return r.angefordert.load() || r.ende; });
    // Cleared before the wait: an answer that ends during it asks for
    // another round.
    r.angefordert = false;
    // Returned pages would be faulted in again by the next request: wait
    // until the load is over.
    while (!r.ende && !ruhig(r)) r.wecker.wait_for(l, std::chrono::milliseconds(100));
    if (r.ende) return;
    l.unlock();
    plattform::speicher_zurueckgeben();
    ++r.erledigt;
    l.lock();
  }
}

// At exit: wakes the thread, which ends its loop, and waits for it. A
// hand-back under way takes milliseconds.
void anhalten() {
  Rueckgabe& r = rueckgabe();
  {
    std::lock_guard l(r.sperre);
    r.ende = true;
  }
  r.wecker.notify_all();
  if (r.faden.joinable()) r.faden.join();
}

void starten() {
  Rueckgabe& r = rueckgabe();
  r.faden = std::thread(schleife);
  // Without the exit handler the thread stays waiting on the live object;
  // the process ends all the same.
  std::atexit(anhalten);
}

bool gestartet() {
  static std::once_flag einmal;
  try {
    std::call_once(einmal, starten);
  } catch (...) {
    // Without a thread the memory stays with the allocator; the answer is
    // not affected.
    return false;
  }
  return true;
}

}  // namespace

void speicher_nach_antwort() {
  Rueckgabe& r = rueckgabe();
  if (r.angefordert.load(std::memory_order_relaxed) || !gestartet()) return;
  {
    std::lock_guard l(r.sperre);
    r.angefordert = true;
  }
  r.wecker.notify_one();
}

void speicher_nach_grosser_antwort() {
  if (!gestartet()) return;
  Rueckgabe& r = rueckgabe();
  {
    std::lock_guard l(r.sperre);
    r.angefordert = true;
    r.angefordert_um = Uhr::now();
  }
  r.wecker.notify_one();
}

long speicher_rueckgaben() { return rueckgabe().erledigt.load(); }

}  // namespace taverdo
