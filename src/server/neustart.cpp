// Restart support: waiting for the old process and the running state.
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/plattform.h"
#include "server/start_schritte.h"

namespace taverdo {

namespace {
std::mutex g_laufend_mutex;
int g_port = 0;
bool g_netzwerk = false;
}  // namespace

void auf_prozess_warten(const std::string& pid) {
  plattform::auf_prozess_warten(pid, 20.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void laufend_setzen(int port, bool netzwerk) {
  std::lock_guard lock(g_laufend_mutex);
  g_port = port;
  g_netzwerk = netzwerk;
}

}  // namespace taverdo
