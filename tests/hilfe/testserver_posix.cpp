// The ports of the tests on Linux: a lock file in /tmp shared by all test
// processes, and the range of ports the kernel hands out itself.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "hilfe/testserver.h"

namespace taverdo::test {

std::uint64_t dateinummer(const std::string& pfad) {
  struct stat st {};
  return ::stat(pfad.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

namespace {

// The range the system hands out for outgoing connections and port 0.
std::pair<int, int> fluechtige_ports() {
  std::istringstream bereich(datei_lesen("/proc/sys/net/ipv4/ip_local_port_range"));
  int von = 32768, bis = 60999;
  bereich >> von >> bis;
  return {von, bis};
}

// Free now for any program: nothing bound to the port on any address, no
// connection left over on it either.
bool port_frei(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool frei = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) close(s);
  return frei;
}

}  // namespace

int freie_ports(int anzahl) {
  // One byte per port in a file shared by all test processes: an open file
  // description lock on the bytes reserves the ports until this process ends
  // (the system releases it then, also after a crash).
  static std::mutex m;
  static int sperrdatei = -1;
  // This process's own lock covers what it gave out already.
  static std::set<int> vergeben;
  std::lock_guard l(m);
  if (sperrdatei < 0) sperrdatei = open("/tmp/taverdo-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (sperrdatei < 0) throw std::runtime_error("freie_ports: keine Sperrdatei");

  // Below the range the system hands out, and above the program's own
  // ports from 5000; above that range when it leaves too little below.
  auto [fl_von, fl_bis] = fluechtige_ports();
  int von = 10000, bis = std::min(fl_von, 65536);
  if (bis - von < 2000) {
    von = fl_bis + 1;
    bis = 65536;
  }
  const int breite = bis - von - anzahl;
  if (breite <= 0) throw std::runtime_error("freie_ports: kein Bereich außerhalb der flüchtigen Ports");
  std::mt19937 zufall{std::random_device{}()};
  const int anfang = static_cast<int>(zufall() % static_cast<unsigned>(breite));
  for (int i = 0; i < breite; ++i) {
    const int port = von + (anfang + i) % breite;
    bool schon = false;
    for (int p = port; p < port + anzahl; ++p) schon = schon || vergeben.count(p);
    if (schon) continue;
    struct flock sperre{};
    sperre.l_type = F_WRLCK;
    sperre.l_whence = SEEK_SET;
    sperre.l_start = port;
    sperre.l_len = anzahl;
    if (fcntl(sperrdatei, F_OFD_SETLK, &sperre) != 0) continue;  // another test process has it
    bool frei = true;
    for (int p = port; p < port + anzahl && frei; ++p) frei = port_frei(p);
    if (frei) {
      for (int p = port; p < port + anzahl; ++p) vergeben.insert(p);
      return port;
    }
    sperre.l_type = F_UNLCK;
    fcntl(sperrdatei, F_OFD_SETLK, &sperre);
  }
  throw std::runtime_error("freie_ports: keine freien Ports");
}

int freier_port() { return freie_ports(1); }

StandardPortSperre::StandardPortSperre() {
  int fd = open("/tmp/taverdo-test-port5000.lock", O_RDWR | O_CREAT, 0666);
  if (fd >= 0) flock(fd, LOCK_EX);
  griff_ = fd;
}

StandardPortSperre::~StandardPortSperre() {
  if (griff_ >= 0) {
    const int fd = static_cast<int>(griff_);
    flock(fd, LOCK_UN);
    close(fd);
  }
}

}  // namespace taverdo::test
