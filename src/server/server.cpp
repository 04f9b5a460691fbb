// HTTP server set-up: a task queue that runs every connection on a thread of
// its own, so that a slow request (the sign-in brake, a dialog) never holds up
// another; and the frame as the only request handler.
#include "server/server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/instanz.h"
#include "server/konstanten.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

class ThreadJeVerbindung : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_);
      ++laufend_;
    }
    std::thread([this, fn = std::move(fn)] {
      try {
        fn();
      } catch (...) {
        // Nothing may leave a thread.
      }
      std::lock_guard lock(m_);
      if (--laufend_ == 0) cv_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return laufend_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int laufend_ = 0;
};

}  // namespace

std::unique_ptr<httplib::Server> server_bauen(const Router& router) {
  auto svr = std::make_unique<httplib::Server>();
  svr->new_task_queue = [] { return new ThreadJeVerbindung(); };
  // cpp-httplib's default sets SO_REUSEPORT on Linux, which would let a
  // second program listen on the same port beside us. Plain SO_REUSEADDR
  // only allows a restart while old connections are in TIME_WAIT; on Windows
  // the port is taken exclusively.
  svr->set_socket_options([](socket_t sock) {
    int ja = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&ja), sizeof ja);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
#endif
  });
  svr->set_keep_alive_timeout(5);
  svr->set_payload_max_length(TAVERDO_KOERPER_MAX);
  // cpp-httplib calls the pre-routing handler before it reads a request
  // body, so requests with a body (form posts) go through catch-all handlers,
  // which run after the body is read; all others are answered right away
  // (also methods cpp-httplib has no handler table for).
  svr->set_pre_routing_handler([&router](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0)
      return httplib::Server::HandlerResponse::Unhandled;
    anfrage_bearbeiten(router, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto mit_body = [&router](const httplib::Request& req, httplib::Response& res) {
    anfrage_bearbeiten(router, req, res);
  };
  const char* ALLES = "[\\s\\S]*";
  svr->Get(ALLES, mit_body);
  svr->Post(ALLES, mit_body);
  svr->Put(ALLES, mit_body);
  svr->Patch(ALLES, mit_body);
  svr->Delete(ALLES, mit_body);
  svr->Options(ALLES, mit_body);
  // Answers cpp-httplib makes itself (400 for a malformed request, 414 ...)
  // keep their plain body but carry the program's identification too.
  svr->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Anwendung", APP_KENNUNG);
    res.set_header("X-Instanz", instanz_kennung());
    // A body beyond the limit is refused before any handler: the user gets
    // the frame's page with a way back, not an empty answer.
    if (res.status == 413) {
      zu_gross(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }));
  svr->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("Interner Fehler", "text/plain; charset=utf-8");
  });
  return svr;
}

}  // namespace taverdo
