// The platform half under the scheduler calls on this system: running a
// tool with both streams read while it runs, its time limit, what it
// inherits; decoding of its output; rights and %NAME% expansion.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdlib>

#include "hilfe/prozess.h"
#include "platform/befehl.h"
#include "platform/rechte.h"

using namespace taverdo;
using namespace taverdo::plattform;
using taverdo::test::variable_setzen;

#ifndef _WIN32

namespace {

BefehlErgebnis shell(const std::string& skript, double zeitlimit = 20) {
  return befehl_ausfuehren({"/bin/sh", "-c", skript}, zeitlimit);
}

}  // namespace

TEST(BefehlAusfuehren, ExitcodeUndBeideStroeme) {
  auto e = shell("printf 'auf aus'; printf 'auf fehler' >&2; exit 3");
  EXPECT_TRUE(e.beendet);
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.aus, "auf aus");
  EXPECT_EQ(e.fehler, "auf fehler");
  EXPECT_EQ(e.meldung, "");

  e = shell("kill -9 $$");
  EXPECT_TRUE(e.beendet);
  EXPECT_EQ(e.code, -9);
}

// A tool that fills both pipes at once would wait for ever if one of them
// were read only after the other.
TEST(BefehlAusfuehren, GrosseAusgabeAufBeidenStroemen) {
  auto e = shell("(yes a | head -c 1000000) & (yes b | head -c 1000000 >&2); wait");
  ASSERT_TRUE(e.beendet) << e.meldung;
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.aus.size(), 1000000u);
  EXPECT_EQ(e.fehler.size(), 1000000u);
  EXPECT_EQ(e.aus.find_first_not_of("a\n"), std::string::npos);
  EXPECT_EQ(e.fehler.find_first_not_of("b\n"), std::string::npos);
}

TEST(BefehlAusfuehren, KeineEingabeUndKeineGeerbtenDeskriptoren) {
  int offen = open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(offen, 3);
  auto e = shell("cat; [ -e /proc/self/fd/" + std::to_string(offen) + " ] && echo geerbt || echo zu");
  close(offen);
  ASSERT_TRUE(e.beendet);
  EXPECT_EQ(e.aus, "zu\n");
}

TEST(BefehlAusfuehren, ZeitlimitBeendetDasProgramm) {
  auto e = shell("echo begonnen; sleep 30", 0.3);
  EXPECT_FALSE(e.beendet);
  EXPECT_EQ(e.meldung, "Zeitlimit von 0.3 Sekunden überschritten");
  EXPECT_EQ(e.aus, "") << "eine abgebrochene Ausgabe zählt nicht";
}

// Only full paths: no search along PATH, no command shell.
TEST(BefehlAusfuehren, NichtStartbar) {
  auto e = befehl_ausfuehren({"/nicht/vorhanden/schtasks.exe", "/Query"}, 5);
  EXPECT_FALSE(e.beendet);
  EXPECT_EQ(e.meldung, "No such file or directory: /nicht/vorhanden/schtasks.exe");
  e = befehl_ausfuehren({"sh", "-c", "exit 0"}, 5);
  EXPECT_FALSE(e.beendet);
  e = befehl_ausfuehren({}, 5);
  EXPECT_FALSE(e.beendet);
  EXPECT_EQ(e.meldung, "kein Programm angegeben");
}

#else

// The tools above are the POSIX shell's; the platform half on Windows runs
// system tools under %SystemRoot%\System32.
TEST(BefehlAusfuehren, ExitcodeUndBeideStroeme) { GTEST_SKIP() << "braucht /bin/sh"; }
TEST(BefehlAusfuehren, GrosseAusgabeAufBeidenStroemen) { GTEST_SKIP() << "braucht /bin/sh"; }
TEST(BefehlAusfuehren, KeineEingabeUndKeineGeerbtenDeskriptoren) { GTEST_SKIP() << "braucht /bin/sh und /proc"; }
TEST(BefehlAusfuehren, ZeitlimitBeendetDasProgramm) { GTEST_SKIP() << "braucht /bin/sh"; }
TEST(BefehlAusfuehren, NichtStartbar) { GTEST_SKIP() << "erwartet die Meldungen von POSIX"; }

#endif

#ifdef _WIN32
// Console tools write in the OEM code page when their output is a pipe; the
// Task Scheduler is run from the system folder.
TEST(BefehlAusfuehren, KonsolentextUndSystemprogramm) {
  EXPECT_EQ(konsolen_text("Zugriff verweigert"), "Zugriff verweigert");
  EXPECT_EQ(konsolen_text("Gr\x81\xE1"
                          "e"),
            "Grüße");
  auto schtasks = systemprogramm("schtasks.exe");
  ASSERT_TRUE(schtasks);
  std::string klein;
  for (char c : *schtasks) klein += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(klein.size() > 2 && klein[1] == ':' && klein.ends_with("\\system32\\schtasks.exe")) << *schtasks;
}
#else
TEST(BefehlAusfuehren, KonsolentextUndSystemprogramm) {
  EXPECT_EQ(konsolen_text("Zugriff verweigert"), "Zugriff verweigert");
  EXPECT_EQ(konsolen_text("Gr\xC3\xBC\xC3\x9F"
                          "e"),
            "Grüße");
  EXPECT_EQ(konsolen_text("Gr\x81\xE1"
                          "e"),
            "Gr\xEF\xBF\xBD\xEF\xBF\xBD"
            "e");
  // The Task Scheduler exists only on Windows.
  EXPECT_EQ(systemprogramm("schtasks.exe"), std::nullopt);
  EXPECT_FALSE(hat_adminrechte());
}
#endif

TEST(BefehlAusfuehren, UmgebungExpandieren) {
  variable_setzen("TAVERDO_TEST_A", "C:\\Taverdo");
  variable_setzen("TAVERDO_TEST_B", "x");
  variable_setzen("TAVERDO_TEST_LEER", std::nullopt);
  struct Fall {
    std::string ein, aus;
  };
  const Fall faelle[] = {
      {"%TAVERDO_TEST_A%\\Taverdo.exe", "C:\\Taverdo\\Taverdo.exe"},
      {"%TAVERDO_TEST_A%%TAVERDO_TEST_B%", "C:\\Taverdox"},
      {"%TAVERDO_TEST_LEER%\\a", "%TAVERDO_TEST_LEER%\\a"},
      {"100%", "100%"},
      {"50% und %TAVERDO_TEST_B%", "50% und x"},
      {"%%", "%%"},
      {"ohne", "ohne"},
  };
  for (const auto& f : faelle) EXPECT_EQ(umgebung_expandieren(f.ein), f.aus) << f.ein;
  variable_setzen("TAVERDO_TEST_A", std::nullopt);
  variable_setzen("TAVERDO_TEST_B", std::nullopt);
}
