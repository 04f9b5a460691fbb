// The real program file with the autostart options, as from a command
// prompt: its messages and exit status as a development build and as the
// delivered program on a system without the Task Scheduler, and the
// auxiliary process bringing the server back when the task cannot start.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "hilfe/aufgabenplanung.h"
#include "hilfe/testserver.h"
#include "plattform_texte.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// The program file in a folder of its own; with the marker file it is a
// development build.
class Installation {
 public:
  explicit Installation(bool entwicklung) {
    ordner_ = fs::canonical(tmp_.pfad()).string();
    programm_ = (fs::path(ordner_) / "taverdo").string();
    fs::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm_));
    if (entwicklung) datei_schreiben(tmp_ / "taverdo.entwicklung", "");
  }
  const std::string& programm() const { return programm_; }
  const std::string& ordner() const { return ordner_; }

 private:
  TempOrdner tmp_;
  std::string ordner_, programm_;
};

std::map<std::string, std::string> umgebung() {
  return {{"VVZ_DB", "\x01unset"}, {"VVZ_HOST", "\x01unset"}, {"VVZ_PORT", "\x01unset"}};
}

}  // namespace

TEST(AutostartBefehl, EntwicklungsbuildVerweigert) {
  Installation inst(true);
  auto e = programm_ausfuehren({"--autostart-einrichten"}, umgebung(), "", inst.ordner(), inst.programm());
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.fehler,
            "\nFEHLER: Der Autostart kann nur mit " + PROGRAMMDATEI_TEXT + " eingerichtet werden.\n");
  EXPECT_EQ(e.aus, "") << "der Entwicklungsbuild wartet nicht auf Enter";
}

// Delivered, but no Task Scheduler here: nothing that must fail is tried;
// the unit of the service manager and the two commands that enable it are
// printed, status 0. The option wins over any other.
TEST(AutostartBefehl, OhneAufgabenplanungDieDiensteinheit) {
#ifdef _WIN32
  GTEST_SKIP() << "prüft ein System ohne Aufgabenplanung";
#endif
  Installation inst(false);
  TempOrdner tmp;
  auto env = umgebung();
  env["TMPDIR"] = tmp.pfad().string();
  auto e = programm_ausfuehren({"--autostart-einrichten", "--aufgabe-starten", "--ohne-browser"}, env, "",
                               inst.ordner(), inst.programm());
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.fehler, "");
  EXPECT_TRUE(enthaelt(e.aus, "Diese Datei als /etc/systemd/system/taverdo.service speichern (als root):"))
      << e.aus;
  EXPECT_TRUE(enthaelt(e.aus, "\nExecStart=\"" + inst.programm() + "\" --ohne-browser\n")) << e.aus;
  EXPECT_TRUE(enthaelt(e.aus, "\nWorkingDirectory=" + inst.ordner() + "\n")) << e.aus;
  EXPECT_TRUE(enthaelt(e.aus, "\n  systemctl daemon-reload\n  systemctl enable --now taverdo.service\n"))
      << e.aus;
  EXPECT_FALSE(enthaelt(e.aus, "schtasks")) << e.aus;
  EXPECT_TRUE(fs::is_empty(tmp.pfad())) << "keine Aufgabendatei";
}

// The auxiliary process cannot start the task: the program comes back on
// the port from the settings, started normally, and is stopped again
// through its own stop button.
TEST(AutostartBefehl, HilfsprozessBringtDasProgrammZurueck) {
  // The helper's "/Run" must fail, as it does without the task.
  if (aufgabenplanung_attrappe()) GTEST_SKIP() << OHNE_AUFGABENPLANUNG;
  Installation inst(false);
  int port = freier_port();
  datei_schreiben(inst.ordner() + "/verzeichnis.ini",
                  "[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  datei_schreiben(inst.ordner() + "/verzeichnis.db", "");
  auto admin = programm_ausfuehren({"--admin-passwort"}, umgebung(), "admin\ngeheim123\ngeheim123\n",
                                   inst.ordner(), inst.programm());
  ASSERT_EQ(admin.status, 0) << admin.aus << admin.fehler;

  // The program the auxiliary process starts: ended with the test, however it ends.
  auto programm = Nachfolger::der_datei(inst.programm());
  auto e = programm_ausfuehren({"--aufgabe-starten", "--warte-auf=999999999"}, umgebung(), "", inst.ordner(),
                               inst.programm());
  EXPECT_EQ(e.status, 1) << "die Aufgabe wurde nicht gestartet";

  ASSERT_TRUE(programm.finden()) << "das Hilfsprogramm hat das Programm nicht gestartet";
  ASSERT_TRUE(status_antwortet(port)) << "das Programm läuft nicht auf Port " << port;
  Browser b(port);
  auto r = b.post("/login", {{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", "/"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  r = b.post("/einrichtung/programm", {{"aktion", "beenden"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(programm.warten(), 0) << "das Programm endet nach dem Beenden-Knopf";
  EXPECT_FALSE(b.get("/status"));
}
