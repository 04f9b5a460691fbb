// The count of requests in flight and the end of the last one.
#include "server/ruhe.h"

#include <atomic>
#include <chrono>

#include "server/speicher.h"

namespace taverdo {

namespace {

long long jetzt_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<int> laufende_anfragen{0};
std::atomic<long long> letzte_anfrage_ms{0};

}  // namespace

AnfrageLaeuft::AnfrageLaeuft() {
  ++laufende_anfragen;
  letzte_anfrage_ms = jetzt_ms();
}

AnfrageLaeuft::~AnfrageLaeuft() {
  letzte_anfrage_ms = jetzt_ms();
  --laufende_anfragen;
  // Every answer, an export file as much as a page, leaves freed memory.
  speicher_nach_antwort();
}

long long ruhe_ms() {
  if (laufende_anfragen.load() > 0) return 0;
  return jetzt_ms() - letzte_anfrage_ms.load();
}

}  // namespace taverdo
