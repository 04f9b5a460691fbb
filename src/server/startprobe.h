// The successor's answer to the old process during an update: while it waits
// for the old process to end and the port to become free, it answers GET
// /status on a loopback port of its own, so that the old process sees the
// new version run before it gives up serving.
#pragma once
#include <httplib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/router.h"

namespace taverdo {

// The port of the option --startprobe=PORT, or nothing.
std::optional<int> startprobe_port(const std::vector<std::string>& args);

// Serves /status through the frame on 127.0.0.1:port until it is ended.
class Startprobe {
 public:
  // fragen: the guard's questions, answered as on the real server.
  Startprobe(int port, const Schutzfragen& fragen);
  ~Startprobe();
  Startprobe(const Startprobe&) = delete;
  Startprobe& operator=(const Startprobe&) = delete;
  // False when the port could not be bound: nobody hears this process.
  bool lauscht() const { return svr_ != nullptr; }
  // Stops serving (the real server has its port now).
  void beenden();

 private:
  Router router_;
  std::unique_ptr<httplib::Server> svr_;
  std::thread thread_;
  std::atomic<bool> fertig_{false};
};

}  // namespace taverdo
