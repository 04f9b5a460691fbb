// First-run setup in the real program with a port other than the running
// one: the answer is the restart page, and the successor serves the new
// port with the administrator just created.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "hilfe/testserver.h"
#include "test_einrichtung_hilfe.h"
#include "test_port_fremde.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;

namespace {

// Ends every process that runs this very program file. The successor of a
// restart is started by the program itself, so only its file tells it apart;
// the file lies in the test's own temporary folder.
class Aufraeumen {
 public:
  explicit Aufraeumen(std::string programm) : programm_(std::move(programm)) {}
  ~Aufraeumen() {
    DIR* d = opendir("/proc");
    if (!d) return;
    while (dirent* e = readdir(d)) {
      char* ende = nullptr;
      long pid = std::strtol(e->d_name, &ende, 10);
      if (*ende != '\0' || pid <= 0) continue;
      char ziel[PATH_MAX] = {};
      std::string link = std::string("/proc/") + e->d_name + "/exe";
      ssize_t n = readlink(link.c_str(), ziel, sizeof ziel - 1);
      if (n > 0 && std::string(ziel, static_cast<size_t>(n)) == programm_)
        kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(d);
  }

 private:
  std::string programm_;
};

bool antwortet(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(0, 200000);
  auto r = c.Get("/status");
  return r && r->status == 200;
}

}  // namespace

TEST(ErsteinrichtungNeustart, AndererPortEndetAufDerNeustartseite) {
  Kopie kopie;
  Aufraeumen aufraeumen(kopie.programm());
  int alt = freier_port();
  int neu = freier_port();
  while (neu == alt) neu = freier_port();
  LaufendesProgramm prog({}, {{"VVZ_PORT", std::to_string(alt)}, {"VVZ_HOST", "127.0.0.1"}},
                         kopie.programm());
  ASSERT_TRUE(prog.warten_auf_port(alt)) << prog.ausgabe();

  Browser b(alt);
  auto r = b.post("/einrichtung/erst", {{"name", "admin"},
                                        {"passwort", "geheim-1234"},
                                        {"passwort2", "geheim-1234"},
                                        {"port", std::to_string(neu)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r, "<title>Neustart</title>")) << r->body;
  EXPECT_TRUE(enthaelt_text(r, "Das Programm startet jetzt mit Port " + std::to_string(neu) + " neu."));
  // Network access off, asked at the server: back via 127.0.0.1.
  EXPECT_TRUE(enthaelt_text(r, "<a href=\"http://127.0.0.1:" + std::to_string(neu) + "/\">"));
  EXPECT_FALSE(enthaelt_text(r, "action=\"/login\""));

  EXPECT_EQ(prog.warten(10), 0) << prog.ausgabe();
  bool da = false;
  for (int i = 0; i < 200 && !da; ++i) {
    da = antwortet(neu);
    if (!da) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(da) << "der Nachfolger antwortet nicht auf Port " << neu;
  Browser nachher(neu);
  auto login =
      nachher.post("/login", {{"name", "admin"}, {"passwort", "geheim-1234"}, {"weiter", "/einrichtung"}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302);
  EXPECT_EQ(login->get_header_value("Location"), "/einrichtung");
}
