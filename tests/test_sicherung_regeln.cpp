// Rules of the backups that no ordinary run shows: a copy gets its final
// name only once it is complete (it is written under .teil and renamed),
// and a restore refuses a file whose damage only SQLite's integrity check
// finds (a table that no other check reads).
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <set>

#include "common/krypto.h"
#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
namespace fs = std::filesystem;

namespace {

struct Buero {
  Betrieb b;
  Browser admin{b.port()};
  Buero() {
    if (!b.starten()) throw std::runtime_error("Start: " + b.ausgabe());
    auto r = admin.post("/login", {{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
    if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
    register_anlegen(admin, "Muster GmbH", {"Lohnverrechnung", "Kundenkartei", "Videoüberwachung"});
  }
};

#ifdef __linux__
// A name a backup keeps: not hidden, not a copy still being written.
bool ist_endgueltig(const std::string& name) {
  auto endet = [&](const std::string& e) { return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0; };
  return !name.empty() && name[0] != '.' && !endet(".teil") && !endet(".teil-journal");
}
#endif

}  // namespace

#ifdef __linux__
// What happens in the backup folder while a backup by hand is made: the
// final name appears only by a rename (IN_MOVED_TO), never as a file that
// is created and then written (IN_CREATE), so that a copy cut off half-way
// never looks like a backup.
TEST(SicherungRegeln, KopieErstNachDemSchreibenUmbenannt) {
  Buero o;
  ASSERT_TRUE(fs::is_directory(o.b.sicherung())) << o.b.ausgabe();
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Schliessen {
    int fd;
    ~Schliessen() { close(fd); }
  } schliessen{fd};
  ASSERT_GE(inotify_add_watch(fd, o.b.sicherung().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  auto r = o.admin.post("/einrichtung/sicherung", {});
  const std::string gespeichert = gespeicherter_pfad(r);
  ASSERT_FALSE(gespeichert.empty()) << (r ? r->body : "");
  const std::string name = fs::path(gespeichert).filename().string();

  // The answer comes after the copy: its events are all queued by now.
  std::map<std::string, std::set<std::string>> ereignisse;
  alignas(inotify_event) char puffer[64 * 1024];
  for (ssize_t n; (n = read(fd, puffer, sizeof puffer)) > 0;) {
    for (char* p = puffer; p < puffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len > 0) ereignisse[e->name].insert((e->mask & IN_CREATE) ? "angelegt" : "umbenannt");
      p += sizeof(inotify_event) + e->len;
    }
  }
  ASSERT_TRUE(ereignisse.count(name)) << name;
  EXPECT_EQ(ereignisse[name], std::set<std::string>{"umbenannt"}) << name;
  EXPECT_TRUE(ereignisse.count(name + ".teil")) << "die Kopie entsteht unter " << name << ".teil";
  for (const auto& [datei, arten] : ereignisse) {
    if (ist_endgueltig(datei)) {
      EXPECT_FALSE(arten.count("angelegt")) << datei << " entstand unter seinem Namen";
    }
  }
  EXPECT_FALSE(fs::exists(gespeichert + ".teil"));
}
#endif

// The pages of one table (the history) damaged: opening the file, its
// schema and its users read fine, only the integrity check sees it. The
// restore is refused with the check's finding, and nothing changes.
TEST(SicherungRegeln, WiederherstellenPrueftDieIntegritaet) {
  Buero o;
  const std::string register_datei = o.b.inst().db();
  TempOrdner tmp;
  const std::string kopie = tmp / "kopie.db";
  {
    auto r = o.admin.post("/einrichtung/sicherung", {});
    const std::string gespeichert = gespeicherter_pfad(r);
    ASSERT_FALSE(gespeichert.empty()) << (r ? r->body : "");
    fs::copy_file(plattform::pfad(gespeichert), plattform::pfad(kopie));
  }
  long long seite = 0, wurzel = 0;
  {
    auto con = db::Verbindung::oeffnen(kopie, false);
    seite = con.eine("PRAGMA page_size")->zahl(0);
    wurzel = con.eine("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'historie'")->zahl(0);
    ASSERT_GT(con.eine("SELECT COUNT(*) FROM historie")->zahl(0), 0);
  }
  ASSERT_GT(wurzel, 1);
  std::string bytes = datei_lesen(kopie);
  const size_t anfang = static_cast<size_t>((wurzel - 1) * seite);
  ASSERT_LT(anfang + 8, bytes.size());
  // The page's cell count and the start of its cell area point past the page.
  bytes[anfang + 3] = static_cast<char>(0x7F);
  bytes[anfang + 4] = static_cast<char>(0xFF);
  bytes[anfang + 5] = static_cast<char>(0xFF);
  bytes[anfang + 6] = static_cast<char>(0xFF);

  const std::string hash = sha256_hex(datei_lesen(register_datei));
  const auto ordner = dateien(o.b.sicherung());
  auto r = hochladen(o.admin, "/einrichtung/sicherung/wiederherstellen", "historie_kaputt.db", bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<div class=\"err\">Nicht wiederhergestellt: „historie_kaputt.db“ ist beschädigt (")) << r->body;
  EXPECT_TRUE(im_body(r, "Die Datenbank ist unverändert.</div>")) << r->body;
  EXPECT_EQ(sha256_hex(datei_lesen(register_datei)), hash);
  EXPECT_EQ(dateien(o.b.sicherung()), ordner);
}
