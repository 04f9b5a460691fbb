// The gate of the imports: a counter under a mutex.
#include "import/tor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "import/grenzen.h"
#include "server/server.h"

namespace taverdo {

namespace {

std::mutex g_m;
std::condition_variable g_frei;
int g_belegt = 0;

}  // namespace

ImportTor::ImportTor() {
  std::unique_lock lock(g_m);
  // A waiting request looks now and then whether its browser still waits.
  while (g_belegt >= IMPORT_GLEICHZEITIG) {
    if (g_frei.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout && verbindung_getrennt())
      throw ImportFehler{"Die Verbindung zum Browser ist abgebrochen."};
  }
  ++g_belegt;
}

ImportTor::~ImportTor() {
  {
    std::lock_guard lock(g_m);
    --g_belegt;
  }
  g_frei.notify_one();
}

int import_tor_belegt() {
  std::lock_guard lock(g_m);
  return g_belegt;
}

}  // namespace taverdo
