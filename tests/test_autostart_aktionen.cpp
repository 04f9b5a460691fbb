// Setting up and removing the task, the switch to background operation,
// the auxiliary process, the start through the task and the console
// command, each against a scheduler that only records and answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "plattform_texte.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "test_autostart_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::autostart;
namespace fs = std::filesystem;

namespace {

const std::string ANDERE = "C:\\Anderswo\\Taverdo.exe";

// A temporary folder of the test's own as the system's temporary folder,
// so that tests running in parallel never see each other's files.
class EigenerTempOrdner {
 public:
  EigenerTempOrdner() {
    alt_ = plattform::umgebung(TEMP_VARIABLE);
    variable_setzen(TEMP_VARIABLE, plattform::pfadtext(ordner_.pfad()));
  }
  ~EigenerTempOrdner() { variable_setzen(TEMP_VARIABLE, alt_); }
  // The files in it.
  std::vector<std::string> dateien() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(ordner_.pfad())) r.push_back(e.path().filename().string());
    return r;
  }
  const fs::path& pfad() const { return ordner_.pfad(); }

 private:
  TempOrdner ordner_;
  std::optional<std::string> alt_;
};

// A program folder of its own: the tests then run as the delivered program.
class Installation {
 public:
  explicit Installation(bool entwicklung = false) {
    programmordner_festlegen(ordner_.pfad().string());
    if (entwicklung) datei_schreiben(ordner_ / "taverdo.entwicklung", "");
  }
  const TempOrdner& ordner() const { return ordner_; }

 private:
  TempOrdner ordner_;
};

}  // namespace

// The definition goes to the scheduler as a UTF-16 file in the temporary
// folder, which is gone afterwards, whether the call worked or not.
TEST(AutostartEinrichten, DefinitionsdateiUndAufruf) {
  Installation inst;
  EigenerTempOrdner tmp;
  FalscheAufgabenplanung fake;
  const std::string exe = "C:\\Büro\\Taverdo.exe";

  EXPECT_EQ(autostart_einrichten(exe), "");
  auto aufrufe = fake.aufrufe("/Create");
  ASSERT_EQ(aufrufe.size(), 1u);
  ASSERT_EQ(aufrufe[0].size(), 6u);
  const std::string datei = aufrufe[0][4];
  EXPECT_EQ(
      (std::vector<std::string>{aufrufe[0][0], aufrufe[0][1], aufrufe[0][2], aufrufe[0][3], aufrufe[0][5]}),
      (std::vector<std::string>{"/Create", "/TN", "Taverdo", "/XML", "/F"}));
  fs::path p(datei);
  EXPECT_EQ(p.parent_path(), tmp.pfad());
  EXPECT_EQ(p.filename().string().rfind("taverdo-autostart-", 0), 0u);
  EXPECT_EQ(p.extension(), ".xml");
  EXPECT_FALSE(fs::exists(p)) << "die Datei bleibt nicht liegen";

  const std::string bytes = fake.definitionen().at(0).second;
  EXPECT_EQ(bytes, utf16_mit_bom(autostart_xml(exe)));
  AutostartStatus st = status_aus_xml(*fake.aufgabe(), {}, exe);
  EXPECT_TRUE(st.passt && st.aktiv && st.beim_start && st.system && st.veraltet.empty());

  // Refused: the message, and no file left behind either.
  fake.verweigern(true);
  EXPECT_EQ(autostart_einrichten(exe), AUTOSTART_ADMIN_HINWEIS);
  fake.verweigern(false);
  // schtasks writes in the console's code page (on Windows the OEM one,
  // where "ü" is 0x81).
#ifdef _WIN32
  fake.fehler_bei("/Create", "FEHLER: Die Aufgabe ist ung\x81ltig.");
#else
  fake.fehler_bei("/Create", "FEHLER: Die Aufgabe ist ungültig.");
#endif
  EXPECT_EQ(autostart_einrichten(exe),
            "Die Windows-Aufgabenplanung meldet: FEHLER: Die Aufgabe ist ungültig.");
  ASSERT_EQ(fake.definitionen().size(), 3u);
  for (const auto& [pfad, inhalt] : fake.definitionen()) {
    EXPECT_FALSE(fs::exists(pfad)) << pfad;
    EXPECT_EQ(inhalt, bytes);
  }
  EXPECT_EQ(tmp.dateien(), std::vector<std::string>{});
  // Each attempt has a file of its own.
  EXPECT_NE(fake.definitionen()[0].first, fake.definitionen()[1].first);
}

TEST(AutostartEinrichten, OhneArgumentFuerDiesesProgramm) {
  Installation inst;
  FalscheAufgabenplanung fake;
  EXPECT_EQ(autostart_einrichten(), "");
  AutostartStatus st = status_aus_xml(*fake.aufgabe(), {}, programm_datei());
  EXPECT_EQ(st.programm, programm_datei());
}

TEST(AutostartEntfernen, AufrufUndMeldungen) {
  Installation inst;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  EXPECT_EQ(autostart_entfernen(), "");
  EXPECT_EQ(fake.aufrufe(), (std::vector<std::vector<std::string>>{{"/Delete", "/TN", "Taverdo", "/F"}}));
  EXPECT_FALSE(fake.aufgabe());
  EXPECT_EQ(autostart_entfernen(),
            "Die Windows-Aufgabenplanung meldet: FEHLER: Das System kann die angegebene Datei nicht finden.");
  fake.verweigern(true);
  EXPECT_EQ(autostart_entfernen(), AUTOSTART_ADMIN_HINWEIS);
}

// The auxiliary process: the same program file with the task starter's
// options, the process id to wait for, no window, no browser; then this
// process's end is planned.
TEST(Hintergrund, UmstellenStartetDenHilfsprozess) {
  Installation inst;
  FalscheAufgabenplanung fake;
  variable_setzen("VVZ_DB", "daten/x.db");
  hintergrund_umstellen();
  variable_setzen("VVZ_DB", std::nullopt);
  auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].befehl, (std::vector<std::string>{programm_datei(), "--aufgabe-starten",
                                                        "--warte-auf=" + std::to_string(getpid())}));
  EXPECT_EQ(umgebungswert(starts[0].umgebung, "VVZ_NO_BROWSER"), "1");
  // Started in the program folder, it still finds the database.
  EXPECT_EQ(umgebungswert(starts[0].umgebung, "VVZ_DB"),
            plattformpfad(plattform::pfadtext(fs::current_path()) + "/daten/x.db"));
  EXPECT_EQ(starts[0].ordner, BASE_DIR());
  EXPECT_EQ(starts[0].fenster, plattform::Fenster::keines);
  EXPECT_EQ(fake.beendet(), 1);
}

TEST(Hintergrund, ScheiternderStartPlantKeinEnde) {
  Installation inst;
  FalscheAufgabenplanung fake;
  fake.start_scheitert(true);
  EXPECT_THROW(hintergrund_umstellen(), std::runtime_error);
  EXPECT_EQ(fake.beendet(), 0);
}

// A restart goes through the task only in background operation with a
// task of this program file.
TEST(Hintergrund, NeustartUeberDieAufgabe) {
  struct Fall {
    bool entwicklung;
    std::vector<std::string> argumente;
    bool aufgabe, eigene, ueber_aufgabe;
  };
  const Fall faelle[] = {
      {false, {"--ohne-browser"}, true, true, true},   {false, {}, true, true, false},
      {false, {"--ohne-browser"}, false, true, false}, {false, {"--ohne-browser"}, true, false, false},
      {true, {"--ohne-browser"}, true, true, false},
  };
  for (const auto& f : faelle) {
    Installation inst(f.entwicklung);
    FalscheAufgabenplanung fake;
    fake.argumente(f.argumente);
    if (f.aufgabe) fake.aufgabe(aufgabe_fuer(f.eigene ? programm_datei() : ANDERE));
    EXPECT_EQ(neustart_ueber_aufgabe(), f.ueber_aufgabe)
        << f.entwicklung << " " << f.argumente.size() << f.aufgabe << f.eigene;
  }
}

TEST(Aufgabestarter, StartetDieAufgabeWennDerPortFreiIst) {
  Installation inst;
  datei_schreiben(CONFIG_PATH(), "[server]\nport = " + std::to_string(freier_port()) + "\n");
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  EXPECT_TRUE(aufgabe_starten(""));
  EXPECT_EQ(fake.aufrufe(), (std::vector<std::vector<std::string>>{{"/Run", "/TN", "Taverdo"}}));
  EXPECT_TRUE(fake.starts().empty());
}

// The task does not start: the program comes back in a console window.
TEST(Aufgabestarter, OhneAufgabeKommtDasProgrammImFensterZurueck) {
  Installation inst;
  datei_schreiben(CONFIG_PATH(), "[server]\nport = " + std::to_string(freier_port()) + "\n");
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  fake.fehler_bei("/Run", "FEHLER: Zugriff verweigert");
  EXPECT_FALSE(aufgabe_starten("kein-prozess"));
  auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].befehl, std::vector<std::string>{programm_datei()});
  EXPECT_EQ(umgebungswert(starts[0].umgebung, "VVZ_NO_BROWSER"), "1");
  EXPECT_EQ(starts[0].ordner, BASE_DIR());
  EXPECT_EQ(starts[0].fenster, plattform::Fenster::neue_konsole);
}

// A double click with a task that is not usable goes on in the console
// without a word; a development build does not even ask.
TEST(DoppelklickUeberAufgabe, NurMitEingerichteterAufgabe) {
  enum class Aufgabe { keine, andere_datei, deaktiviert, eigene };
  struct Fall {
    bool entwicklung;
    Aufgabe aufgabe;
  };
  const Fall faelle[] = {
      {true, Aufgabe::eigene},
      {false, Aufgabe::keine},
      {false, Aufgabe::andere_datei},
      {false, Aufgabe::deaktiviert},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(static_cast<int>(f.aufgabe));
    Installation inst(f.entwicklung);
    FalscheAufgabenplanung fake;
    const std::string eigene = aufgabe_fuer(programm_datei());
    if (f.aufgabe == Aufgabe::eigene) fake.aufgabe(eigene);
    if (f.aufgabe == Aufgabe::andere_datei) fake.aufgabe(aufgabe_fuer(ANDERE));
    if (f.aufgabe == Aufgabe::deaktiviert) fake.aufgabe(geaendert(eigene, "Settings/Enabled", "false"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ueber_aufgabe_starten(freier_port()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fake.aufrufe("/Run").empty());
    if (f.entwicklung) {
      EXPECT_TRUE(fake.aufrufe().empty());
    }
  }
}

TEST(DoppelklickUeberAufgabe, AufgabeStartetNichtDannImFenster) {
  Installation inst;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  fake.fehler_bei("/Run", "  FEHLER: Zugriff verweigert\r\n");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ueber_aufgabe_starten(freier_port()));
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Autostart ist eingerichtet – das Programm wird im Hintergrund über die Aufgabenplanung gestartet …\n"
      "Hinweis: Die Aufgabe konnte nicht gestartet werden (FEHLER: Zugriff verweigert).\n"
      "Das Programm läuft deshalb in diesem Fenster (Fenster offen lassen). Dauerhaft im Hintergrund: "
      "Programm einmal mit Rechtsklick → „Als Administrator ausführen“ starten.\n");
}

// The task's instance answers (here: the in-process server on the same
// database): the console may close.
TEST(DoppelklickUeberAufgabe, AufgabeAntwortet) {
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  variable_setzen("VVZ_NO_BROWSER", "1");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ueber_aufgabe_starten(s.port()));
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Autostart ist eingerichtet – das Programm wird im Hintergrund über die Aufgabenplanung gestartet …\n"
      "Läuft im Hintergrund (http://127.0.0.1:" +
          std::to_string(s.port()) + "). Dieses Fenster schließt sich.\n");
  EXPECT_EQ(fake.aufrufe("/Run").size(), 1u);
}

// The port in a death test's message. On Windows the child is this program
// started anew, which runs the test from its start and so picks a port of
// its own.
std::string port_muster(int port) {
#ifdef _WIN32
  (void)port;
  return "\\d+";  // gtest's simple expressions on Windows know no brackets
#else
  return std::to_string(port);
#endif
}

// Started, but nothing answers in 60 rounds: the console stops with the
// message (a death test: the stop ends the process).
TEST(DoppelklickUeberAufgabeDeathTest, AufgabeAntwortetNicht) {
  Installation inst;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  int port = freier_port();
  EXPECT_EXIT(
      {
        // The packaged stop waits for Enter: end of input ends that wait.
        if (!std::freopen(NULLGERAET, "r", stdin)) std::abort();
        ueber_aufgabe_starten(port);
      },
      testing::ExitedWithCode(1),
      "FEHLER: Die Aufgabe „Taverdo“ wurde gestartet, aber das Programm antwortet nicht auf Port " +
          port_muster(port) +
          "\\. Bitte in der Aufgabenplanung den „Letzten Ausführungsstatus“ prüfen\\.");
  // The death test's child counted its 60 rounds there, not here.
  EXPECT_TRUE(fake.aufrufe("/Run").empty());
}

TEST(AutostartKonsole, RichtetEinUndMeldetEs) {
  Installation inst;
  FalscheAufgabenplanung fake;
  testing::internal::CaptureStdout();
  EXPECT_EQ(autostart_cli(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Autostart eingerichtet: Aufgabe „Taverdo“ startet " + programm_datei() + " beim Systemstart.\n");
  ASSERT_TRUE(fake.aufgabe());
  EXPECT_TRUE(status_aus_xml(*fake.aufgabe(), {}, programm_datei()).passt);
}

TEST(AutostartKonsoleDeathTest, OhneAdminrechteUndImEntwicklungsbuild) {
  {
    Installation inst;
    FalscheAufgabenplanung fake;
    fake.verweigern(true);
    EXPECT_EXIT(
        {
          if (!std::freopen(NULLGERAET, "r", stdin)) std::abort();
          autostart_cli();
        },
        testing::ExitedWithCode(1),
        "\nFEHLER: Dafür sind Administratorrechte nötig\\. Programm beenden und einmal mit Rechtsklick → "
        "„Als "
        "Administrator ausführen“ starten, dann hier erneut klicken\\.\n");
  }
  {
    Installation inst(true);
    FalscheAufgabenplanung fake;
    EXPECT_EXIT(autostart_cli(), testing::ExitedWithCode(1),
                "\nFEHLER: Der Autostart kann nur mit " + als_muster(PROGRAMMDATEI_TEXT) +
                    " eingerichtet werden\\.\n");
    EXPECT_TRUE(fake.aufrufe().empty());
  }
}
