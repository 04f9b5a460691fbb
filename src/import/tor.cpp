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
int g_wartend = 0;
// The gates this thread holds (nested ones count for nothing).
thread_local int t_gehalten = 0;

}  // namespace

ImportTor::ImportTor() {
  if (t_gehalten++ > 0) return;
  std::unique_lock lock(g_m);
  // A waiting request looks now and then whether its browser still waits.
  ++g_wartend;
  while (g_belegt >= IMPORT_GLEICHZEITIG) {
    if (g_frei.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout &&
        verbindung_getrennt()) {
      --g_wartend;
      --t_gehalten;
      offen_ = false;
      return;
    }
  }
  --g_wartend;
  ++g_belegt;
}

ImportTor::~ImportTor() {
  if (!offen_ || --t_gehalten > 0) return;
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

int import_tor_wartend() {
  std::lock_guard lock(g_m);
  return g_wartend;
}

}  // namespace taverdo
