// The successor's /status on a loopback port of its own during an update.
#include "server/startprobe.h"

#include <iostream>

#include "common/text.h"
#include "server/rahmen.h"
#include "server/server.h"
#include "server/serverbetrieb.h"

namespace taverdo {

std::optional<int> startprobe_port(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (!beginnt_mit(args[i], STARTPROBE)) continue;
    std::string zahl = args[i].substr(std::string(STARTPROBE).size());
    if (zahl.empty() || zahl.size() > 5 || zahl.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    int port = std::stoi(zahl);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
  }
  return std::nullopt;
}

Startprobe::Startprobe(int port, const Schutzfragen& fragen) {
  // Only the frame's own routes: /status answers; the guard asks as on the
  // real server.
  router_.fragen = fragen;
  rahmen_routen(router_);
  svr_ = server_bauen(router_);
  if (!svr_->bind_to_port("127.0.0.1", port)) {
    // The start-up then ends this process, and the old one, which sees it
    // end, keeps its program file and runs on.
    std::cerr << "WARNUNG: Port " << port << " für die Startmeldung ist belegt." << std::endl;
    svr_.reset();
    return;
  }
  thread_ = std::thread([this] {
    try {
      svr_->listen_after_bind();
    } catch (...) {
      // Nothing may leave the thread; the real server starts regardless.
    }
    fertig_ = true;
  });
}

Startprobe::~Startprobe() { beenden(); }

void Startprobe::beenden() {
  if (svr_) {
    while (thread_.joinable() && !svr_->is_running() && !fertig_) std::this_thread::yield();
    svr_->stop();
  }
  if (thread_.joinable()) thread_.join();
  svr_.reset();
}

}  // namespace taverdo
