// Connections to the real program file: no thread to be had (a process
// limit) turns one connection away and the program serves on; a client that
// trickles its header is cut off; more connections than the bound get a
// short 503; a body that the guard refuses is not read at all.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hilfe/anderer_rechner.h"
#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "server/server.h"
#include "test_update_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;

// A TCP connection to the program on 127.0.0.1.
class Verbindung {
 public:
  explicit Verbindung(int port) {
    s_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ok_ = connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    sockel_lesezeit(s_, 30);
  }
  ~Verbindung() {
    if (s_ != INVALID_SOCKET) sockel_schliessen(s_);
  }
  Verbindung(Verbindung&& v) noexcept : s_(v.s_), ok_(v.ok_) { v.s_ = INVALID_SOCKET; }
  Verbindung(const Verbindung&) = delete;
  bool ok() const { return ok_; }
  bool senden(const std::string& text) {
    return send(s_, text.data(), text.size(), OHNE_SIGPIPE) == static_cast<ssize_t>(text.size());
  }
  // Everything until the program closes the connection (or 30 s of silence).
  std::string alles_lesen() {
    std::string r;
    char puffer[4096];
    for (ssize_t n; (n = recv(s_, puffer, sizeof puffer, 0)) > 0;) r.append(puffer, static_cast<size_t>(n));
    return r;
  }
  // The answer's header block as soon as it is there.
  std::string kopf_lesen() {
    std::string r;
    char c;
    while (r.find("\r\n\r\n") == std::string::npos && recv(s_, &c, 1, 0) == 1) r.push_back(c);
    return r;
  }

 private:
  socket_t s_ = INVALID_SOCKET;
  bool ok_ = false;
};

std::string status_anfrage() {
  return "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

const std::string UEBERLASTET = "Der Server ist gerade ausgelastet. Bitte in einem Moment erneut versuchen.";

#ifndef _WIN32
// The program copied into a fresh folder that the given user owns.
struct Ordner {
  TempOrdner tmp;
  std::string programm;
  explicit Ordner(uid_t uid) {
    programm = tmp / "taverdo";
    fs::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm));
    if (chown(tmp.pfad().c_str(), uid, uid) != 0 || chown(programm.c_str(), uid, uid) != 0)
      throw std::runtime_error("chown");
  }
};

// The threads that run under this real user id right now.
long threads_von(uid_t uid) {
  long n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "status");
    std::string zeile;
    bool passt = false;
    while (std::getline(in, zeile)) {
      std::istringstream z(zeile);
      std::string schluessel;
      z >> schluessel;
      if (schluessel == "Uid:") {
        uid_t echt;
        z >> echt;
        passt = echt == uid;
      } else if (schluessel == "Threads:" && passt) {
        long t;
        z >> t;
        n += t;
      }
    }
  }
  return n;
}

// A user id that no process runs as now, for a process started by root:
// one of its own per test process, far above the ids of real accounts.
uid_t eigener_benutzer() {
  for (uid_t uid = 200000 + static_cast<uid_t>(getpid());; ++uid)
    if (threads_von(uid) == 0) return uid;
}

#endif

}  // namespace

#ifndef _WIN32

// Under a process limit that leaves room for one connection thread, a
// second connection meanwhile gets the short 503 and is closed, and the
// program stays up; once the first is done, it serves again.
TEST(Verbindungen, OhneThreadWirdNurDieseVerbindungAbgewiesen) {
  // RLIMIT_NPROC counts every thread of the real user, whatever program it
  // belongs to. A root process is not held to it, and may give the program
  // a user of its own that nothing else runs as (not nobody, which other
  // test runs on the machine use too); anybody else measures its own user
  // right before the limit is set and leaves room.
  const uid_t uid = geteuid() == 0 ? eigener_benutzer() : geteuid();
  Ordner ordner(uid);
  const int port = freier_port();
  // The environment is built before the fork: the child of a process with
  // threads may allocate nothing before exec (a lock held at the fork would
  // stay held).
  auto umgebung = umgebung_mit({{"VVZ_NO_BROWSER", "1"},
                                {"VVZ_PORT", std::to_string(port)},
                                {"VVZ_HOST", "127.0.0.1"},
                                {"VVZ_DB", "\x01unset"}});
  std::vector<char*> envp;
  for (auto& e : umgebung) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {ordner.programm.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  struct Ende {
    pid_t pid;
    ~Ende() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ende{pid};
  auto status_holen = [&] {
    Verbindung v(port);
    return v.ok() && v.senden(status_anfrage()) ? v.alles_lesen() : std::string();
  };
  std::string antwort;
  for (auto bis = Uhr::now() + std::chrono::duration<double>(WARTEFRIST); antwort.empty() && Uhr::now() < bis;) {
    antwort = status_holen();
    if (antwort.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(antwort.rfind("HTTP/1.1 200 ", 0), 0u) << "die erste Antwort auf GET /status, nach höchstens "
                                                   << WARTEFRIST << " s: " << antwort;

  // The program is up with whatever threads it keeps (a sanitizer's own
  // among them): the limit, set on the running process, leaves room for
  // one thread more than the user runs now. Another user's limits are set
  // by a process of that user (root may lack CAP_SYS_RESOURCE, which
  // would allow it directly).
  const long jetzt = threads_von(uid);
  pid_t setzer = fork();
  if (setzer == 0) {
    if (geteuid() == 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    rlimit grenze{};
    if (prlimit(pid, RLIMIT_NPROC, nullptr, &grenze) != 0) _exit(125);
    grenze.rlim_cur = static_cast<rlim_t>(jetzt + 1);
    _exit(prlimit(pid, RLIMIT_NPROC, &grenze, nullptr) == 0 ? 0 : 124);
  }
  ASSERT_GT(setzer, 0);
  int gesetzt = -1;
  ASSERT_EQ(waitpid(setzer, &gesetzt, 0), setzer);
  ASSERT_TRUE(WIFEXITED(gesetzt) && WEXITSTATUS(gesetzt) == 0) << "die Grenze ließ sich nicht setzen: " << gesetzt;

  // The threads left are taken by unfinished requests until a connection
  // finds none (a thread still ending when the user's threads were counted
  // leaves one more; other processes of the user may end). The listening
  // thread takes connections in the order they came, so each unfinished
  // one holds its thread before the next status request is taken.
  std::vector<Verbindung> offen;
  for (int i = 0; i < 32; ++i) {
    offen.emplace_back(port);
    ASSERT_TRUE(offen.back().senden("GET /status HTTP/1.1\r\n"));
    antwort = status_holen();
    if (antwort.rfind("HTTP/1.1 503 ", 0) == 0) break;
  }
  for (int i = 0; i < 3; ++i) {
    if (i > 0) antwort = status_holen();
    ASSERT_EQ(antwort.rfind("HTTP/1.1 503 ", 0), 0u) << antwort;
    EXPECT_NE(antwort.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    EXPECT_NE(antwort.find("X-Anwendung: Verarbeitungsverzeichnis"), std::string::npos);
    EXPECT_NE(antwort.find(UEBERLASTET), std::string::npos);
  }
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "das Programm läuft weiter";

  // Once the unfinished requests are gone, their threads are free again.
  offen.clear();
  antwort.clear();
  for (auto bis = Uhr::now() + std::chrono::duration<double>(WARTEFRIST); Uhr::now() < bis;) {
    antwort = status_holen();
    if (antwort.rfind("HTTP/1.1 200 ", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(antwort.rfind("HTTP/1.1 200 ", 0), 0u)
      << "200 auf GET /status, nachdem die offenen Anfragen geschlossen sind (höchstens " << WARTEFRIST
      << " s): " << antwort;
  EXPECT_NE(antwort.find("{\"version\": \"1.3.1\"}"), std::string::npos);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "das Programm läuft weiter";
}
#else
TEST(Verbindungen, OhneThreadWirdNurDieseVerbindungAbgewiesen) {
  GTEST_SKIP() << "eine Grenze für die Threads eines Benutzers (RLIMIT_NPROC) gibt es nur unter POSIX";
}
#endif

// A client that sends a header byte every few seconds is cut off once the
// header's deadline has passed; meanwhile everybody else is served.
TEST(Verbindungen, LangsamerKopfWirdAbgebrochen) {
  const int port = freier_port();
  update::Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  LaufendesProgramm p({}, update::saubere_umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  Verbindung langsam(port);
  ASSERT_TRUE(langsam.senden("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  const auto start = Uhr::now();
  bool abgebrochen = false;
  // Far beyond the deadline, so that a program without one fails here.
  while (Uhr::now() - start < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!langsam.senden("X")) {
      abgebrochen = true;
      break;
    }
    // The others are not held up.
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_TRUE(abgebrochen);
  EXPECT_GE(Uhr::now() - start, std::chrono::seconds(15));
}

// Beyond the bound on connections held at once, a new connection of the
// address that holds them all gets the short 503, while another computer's
// connection is served (one of the full address's gives way); when the
// others are gone, the program serves again.
TEST(Verbindungen, GrenzeGleichzeitigerVerbindungen) {
  const int port = freier_port();
  update::Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  LaufendesProgramm p({}, update::saubere_umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
#ifndef _WIN32
  rlimit dateien{};
  getrlimit(RLIMIT_NOFILE, &dateien);
  if (dateien.rlim_cur < static_cast<rlim_t>(VERBINDUNGEN_MAX + 64)) GTEST_SKIP() << "zu wenige Dateideskriptoren";
#endif
  std::vector<Verbindung> offen;
  std::mutex m;
  std::atomic<bool> fertig{false};
  // Every open connection gets a byte of its sign-in form a second, so that
  // none of them ends by its read time-out while the others are opened (on
  // a busy machine that takes a while).
  std::thread tropfen([&] {
    while (!fertig) {
      {
        std::lock_guard l(m);
        for (auto& v : offen) v.senden("a");
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  auto langsam_oeffnen = [&] {
    Verbindung v(port);
    if (!v.ok()) return false;
    // A request that is not finished: its connection stays in service.
    if (!v.senden("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                  "application/x-www-form-urlencoded\r\nContent-Length: 60000\r\n\r\nname="))
      return false;
    std::lock_guard l(m);
    offen.push_back(std::move(v));
    return true;
  };
  for (int i = 0; i < VERBINDUNGEN_MAX; ++i) ASSERT_TRUE(langsam_oeffnen()) << i;
  // A connection is open for the client once the system has it in the
  // queue of the listening socket; the program counts it once it has taken
  // it from there, which on a busy machine (or under wine) comes later. So
  // one more is tried until the program has all of them, and each one too
  // many is answered and closed, leaving the count as it was.
  std::string antwort;
  for (auto bis = Uhr::now() + std::chrono::duration<double>(WARTEFRIST); Uhr::now() < bis;) {
    Verbindung zuviel(port);
    ASSERT_TRUE(zuviel.ok());
    ASSERT_TRUE(zuviel.senden(status_anfrage()));
    antwort = zuviel.alles_lesen();
    if (antwort.rfind("HTTP/1.1 503 ", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(antwort.rfind("HTTP/1.1 503 ", 0), 0u) << "bis zur Frist keine 503 an der Grenze: " << antwort;
  EXPECT_NE(antwort.find(UEBERLASTET), std::string::npos);
  EXPECT_NE(antwort.find("X-Instanz: "), std::string::npos);
  // Another computer is served all the same: the full address gives way.
  AndererRechner anderer(port);
  auto fremd = anderer.get("/status");
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->status, 200);
  fertig = true;
  tropfen.join();
  offen.clear();
  bool wieder = false;
  for (auto bis = Uhr::now() + std::chrono::duration<double>(WARTEFRIST); !wieder && Uhr::now() < bis;) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/status");
    wieder = r && r->status == 200;
    if (!wieder) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(wieder) << "200 auf GET /status, nachdem die offenen Verbindungen geschlossen sind (höchstens "
                      << WARTEFRIST << " s)";
}

// A post that the guard refuses is answered before its body is sent: not
// signed in, from another site, or more than a sign-in form holds. A
// signed-in user's upload form reaches the page with its fields.
TEST(Verbindungen, KoerperErstNachDemSchutz) {
  const int port = freier_port();
  update::Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  LaufendesProgramm p({}, update::saubere_umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  struct Fall {
    const char* name;
    std::string kopf;
    const char* status;
  };
  const std::vector<Fall> faelle = {
      {"nicht angemeldet", "POST /mandant/neu HTTP/1.1\r\nHost: " + host, "HTTP/1.1 302 "},
      {"fremde Seite", "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://angreifer.example", "HTTP/1.1 403 "},
      {"Anmeldung zu groß", "POST /login HTTP/1.1\r\nHost: " + host, "HTTP/1.1 413 "},
      {"Ersteinrichtung zu groß", "POST /einrichtung/erst HTTP/1.1\r\nHost: " + host, "HTTP/1.1 413 "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Verbindung v(port);
    ASSERT_TRUE(v.ok());
    // 60 MB announced, none of it sent: the answer comes all the same.
    ASSERT_TRUE(v.senden(f.kopf + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 60000000\r\n\r\n"));
    std::string kopf = v.kopf_lesen();
    EXPECT_EQ(kopf.rfind(f.status, 0), 0u) << kopf;
    EXPECT_NE(kopf.find("Connection: close"), std::string::npos) << kopf;
  }
  // Sent in chunks without a length, the sign-in form is cut off too.
  {
    Verbindung v(port);
    ASSERT_TRUE(v.senden("POST /login HTTP/1.1\r\nHost: " + host +
                         "\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"));
    std::string stueck(8192, 'a');
    char laenge[16];
    std::snprintf(laenge, sizeof laenge, "%zx\r\n", stueck.size());
    for (int i = 0; i < 16 && v.senden(laenge + stueck + "\r\n"); ++i) {
    }
    EXPECT_EQ(v.kopf_lesen().rfind("HTTP/1.1 413 ", 0), 0u);
  }
  // A small sign-in form and a signed-in multipart form arrive whole.
  auto b = update::anmelden(port);
  httplib::Client c("127.0.0.1", port);
  // Two password checks and a 200 kB body: seconds on a loaded machine.
  c.set_read_timeout(static_cast<time_t>(WARTEFRIST), 0);
  c.set_write_timeout(static_cast<time_t>(WARTEFRIST), 0);
  httplib::Headers kopf{{"Origin", "http://" + host}};
  for (const auto& [name, wert] : b.cookies) kopf.emplace("Cookie", name + "=" + wert);
  httplib::MultipartFormDataItems teile = {
      {"alt", "falsch", "", ""}, {"neu", "neues-passwort", "", ""}, {"neu2", "neues-passwort", "", ""},
      {"anhang", std::string(200000, 'x'), "gross.bin", "application/octet-stream"}};
  auto r = c.Post("/passwort", kopf, teile);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("Das bisherige Passwort ist falsch."), std::string::npos);
  teile[0].content = update::PASSWORT;
  r = c.Post("/passwort", kopf, teile);
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("Passwort geändert."), std::string::npos) << r->body;
}
