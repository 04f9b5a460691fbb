// Rules of the sessions and the Host check that an ordinary set-up never
// shows: the database a session belongs to is the file itself, however its
// path is spelt (a link, a detour through ".."); and the machine's own name
// in the Host header counts in any letter case, as Windows spells names in
// capitals and browsers in small letters.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "server/pfade.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

bool ist_angemeldet(Browser& b) {
  auto r = b.get("/passwort");
  return r && r->status == 200;
}

}  // namespace

// The same file under other spellings keeps everybody signed in; another
// file (a copy) does not.
TEST(SitzungRegeln, DieselbeDateiUnterAnderemPfad) {
  TestServer s;
  auto b = s.angemeldet();
  ASSERT_TRUE(ist_angemeldet(b));
  const std::string original = DB_PATH();
  fs::create_directories(s.ordner().pfad() / "unter");
  std::vector<std::string> schreibweisen = {
      s.ordner() / "unter/../verzeichnis.db",
      s.ordner() / "./verzeichnis.db",
  };
#ifndef _WIN32
  const std::string verweis = s.ordner() / "verweis.db";
  fs::create_symlink(plattform::pfad(original), plattform::pfad(verweis));
  schreibweisen.push_back(verweis);
#endif
  for (const auto& pfad : schreibweisen) {
    SCOPED_TRACE(pfad);
    ASSERT_EQ(fs::weakly_canonical(pfad), fs::weakly_canonical(original));
    aktive_datenbank_setzen(pfad, "Standard (neben der exe)");
    EXPECT_TRUE(ist_angemeldet(b));
  }
  const std::string kopie = s.ordner() / "kopie.db";
  {
    auto con = s.db();
    con.skript("VACUUM INTO '" + kopie + "'");
  }
  aktive_datenbank_setzen(kopie, "Standard (neben der exe)");
  EXPECT_FALSE(ist_angemeldet(b));
  aktive_datenbank_setzen(original, "Standard (neben der exe)");
  EXPECT_TRUE(ist_angemeldet(b));
}

#ifdef __linux__
// The machine named as Windows names it, in capitals and small letters
// mixed: in its own UTS namespace, so that the name of this machine stays
// as it is. The first-run form is offered under the name in every case,
// and not under a stranger's.
TEST(HostRegeln, EigenerNameInJederSchreibung) {
  if (unshare(CLONE_NEWUTS) != 0) GTEST_SKIP() << "kein eigener UTS-Namensraum (es braucht CAP_SYS_ADMIN)";
  const std::string NAME = "Buero-PC";
  ASSERT_EQ(sethostname(NAME.data(), NAME.size()), 0);
  ASSERT_EQ(plattform::rechnername(), NAME);
  TestServer s(false);
  const std::string port = std::to_string(s.port());
  auto b = s.browser();
  struct Fall {
    std::string host;
    bool dieser_rechner;
  } faelle[] = {
      {"Buero-PC:" + port, true},
      {"buero-pc:" + port, true},
      {"BUERO-PC:" + port, true},
      {"buero-pc", true},
      {"buero-pc.angreifer.example:" + port, false},
      {"buero:" + port, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.host);
    auto r = b.get("/einrichtung", {{"Host", f.host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.find("action=\"/einrichtung/erst\"") != std::string::npos, f.dieser_rechner);
  }
}
#endif
