// The task state: the ten checks against this program's settings, the
// defaults of missing elements, namespaces, the comparison of program paths,
// the error texts of schtasks.exe and the reading through the scheduler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "hilfe/testserver.h"
#include "platform/befehl.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "test_autostart_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::autostart;

namespace {

// The tests build task definitions for this path and compare against it, so the results don't
// depend on where the test binary runs. It must stay a Windows path with backslashes, because the
// cases below vary its spelling.
const std::string EXE = "C:\\Taverdo\\Taverdo.exe";

// Reads a definition against EXE with an empty second argument, so two calls can differ in nothing
// but their XML.
AutostartStatus lesen(const std::string& xml) { return status_aus_xml(xml, {}, EXE); }

}  // namespace

// Each check fails alone when its element is changed; its reason is then
// the only one.
TEST(AutostartStatus, JedePruefungMitIhremGrund) {
  struct Fall {
    std::string pfad;
    // Removing an element and emptying it are different cases: nothing here takes the element out,
    // while an empty string would leave it in place without text.
    std::optional<std::string> text;  // nothing: element removed
    std::string grund;
  };
  // A removed element counts with the scheduler's default, so a missing ExecutionTimeLimit is
  // reported as PT72H and a missing Hidden as not hidden. P3D is as long as PT72H but keeps its
  // own spelling in the reason, so the text is not normalised. The three restart cases share one
  // reason: a wrong interval, a missing count and a missing block each fail the same check.
  const Fall faelle[] = {
      {"Settings/ExecutionTimeLimit", "PT72H",
       "Laufzeitbegrenzung PT72H (Windows beendet das Programm danach)"},
      {"Settings/ExecutionTimeLimit", std::nullopt,
       "Laufzeitbegrenzung PT72H (Windows beendet das Programm danach)"},
      {"Settings/ExecutionTimeLimit", "P3D", "Laufzeitbegrenzung P3D (Windows beendet das Programm danach)"},
      {"Settings/RestartOnFailure/Interval", "PT5M", "kein Neustart bei Fehler"},
      {"Settings/RestartOnFailure/Count", std::nullopt, "kein Neustart bei Fehler"},
      {"Settings/RestartOnFailure", std::nullopt, "kein Neustart bei Fehler"},
      {"Settings/MultipleInstancesPolicy", "Parallel", "mehrere Instanzen erlaubt"},
      {"Settings/DisallowStartIfOnBatteries", std::nullopt, "Start hängt von der Stromversorgung ab"},
      {"Settings/StopIfGoingOnBatteries", "true", "Start hängt von der Stromversorgung ab"},
      {"Settings/StartWhenAvailable", std::nullopt, "verpasster Start wird nicht nachgeholt"},
      {"Settings/Hidden", "false", "nicht ausgeblendet"},
      {"Settings/Hidden", std::nullopt, "nicht ausgeblendet"},
      {"Settings/AllowHardTerminate", "false", "kann nicht beendet werden"},
      {"Principals/Principal/RunLevel", "LeastPrivilege", "ohne höchste Rechte"},
      {"Principals/Principal/RunLevel", std::nullopt, "ohne höchste Rechte"},
      {"Actions/Exec/Arguments", "--ohne-browser-x", "ohne --ohne-browser"},
      {"Actions/Exec/Arguments", std::nullopt, "ohne --ohne-browser"},
      {"RegistrationInfo/SecurityDescriptor", "D:(A;;FA;;;BA)(A;;FA;;;SY)",
       "Start per Doppelklick nur für Administratoren"},
      {"RegistrationInfo/SecurityDescriptor", std::nullopt, "Start per Doppelklick nur für Administratoren"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad + (f.text ? " = " + *f.text : " fehlt"));
    // Each case starts from a fresh definition. Changes carried over from the previous case would
    // add further reasons.
    AutostartStatus st = lesen(geaendert(aufgabe_fuer(EXE), f.pfad, f.text));
    // Comparing the whole list also catches a second reason that appears beside the expected one.
    EXPECT_EQ(st.veraltet, std::vector<std::string>{f.grund});
    // Outdated settings leave these five flags alone: a task without RunLevel, for example, still
    // counts as running under the system account.
    EXPECT_TRUE(st.vorhanden && st.passt && st.aktiv && st.beim_start && st.system);
  }
}

// Values that mean the same as this program's settings pass.
TEST(AutostartStatus, GleichwertigeWertePassieren) {
  struct Fall {
    std::string pfad, text;
  };
  // A zero duration means no limit in whatever unit it is written, blanks around it are dropped,
  // and booleans ignore letter case. The argument is found as a word between blanks, so a database
  // path before it and a tab after it do no harm, whereas "--ohne-browser-x" above fails. The
  // security check is content with the entry for AU and does not require the BA and SY entries.
  const Fall faelle[] = {
      {"Settings/ExecutionTimeLimit", "P0D"},
      {"Settings/ExecutionTimeLimit", "PT0M"},
      {"Settings/ExecutionTimeLimit", "PT0H"},
      {"Settings/ExecutionTimeLimit", "  PT0S  "},
      {"Settings/Hidden", "TRUE"},
      {"Settings/StopIfGoingOnBatteries", "False"},
      {"Settings/StartWhenAvailable", "True"},
      {"Actions/Exec/Arguments", "C:\\x.db  --ohne-browser\t"},
      {"RegistrationInfo/SecurityDescriptor", "D:(A;;GRGX;;;AU)"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad + " = " + f.text);
    AutostartStatus st = lesen(geaendert(aufgabe_fuer(EXE), f.pfad, f.text));
    EXPECT_EQ(st.veraltet, std::vector<std::string>{});
    // An unlimited run time is reported as an empty string, not as the text of the element, so
    // "P0D" must not show up here.
    EXPECT_EQ(st.zeitlimit, "");
  }
  // Those compared exactly do not pass in other letter case.
  AutostartStatus st = lesen(geaendert(aufgabe_fuer(EXE), "Settings/MultipleInstancesPolicy", "ignorenew"));
  EXPECT_EQ(st.veraltet, std::vector<std::string>{"mehrere Instanzen erlaubt"});
}

TEST(AutostartStatus, MehrereGruendeInDerReihenfolgeDerPruefungen) {
  std::string xml = aufgabe_fuer(EXE);
  // The removals run opposite to the expected list: descriptor, Hidden, time limit. The reasons
  // must come back as time limit, Hidden, descriptor, which shows that their order follows the
  // checks and not the edits.
  xml = geaendert(xml, "RegistrationInfo/SecurityDescriptor", std::nullopt);
  xml = geaendert(xml, "Settings/Hidden", std::nullopt);
  xml = geaendert(xml, "Settings/ExecutionTimeLimit", std::nullopt);
  AutostartStatus st = lesen(xml);
  // The element is gone, yet the field holds the default that then applies, because that is the
  // limit the task really runs under.
  EXPECT_EQ(st.zeitlimit, "PT72H");
  EXPECT_EQ(st.veraltet, (std::vector<std::string>{
                             "Laufzeitbegrenzung PT72H (Windows beendet das Programm danach)",
                             "nicht ausgeblendet", "Start per Doppelklick nur für Administratoren"}));
}

TEST(AutostartStatus, AktivBeimStartUndKonto) {
  struct Fall {
    std::string pfad;
    std::optional<std::string> text;
    bool aktiv, beim_start, system;
  };
  // The three flags are independent, and each row turns off at most one of them. A BootTrigger
  // without Enabled still starts at boot, but a missing BootTrigger does not. The account matches
  // by SID or by its English or German name, and the pair with Ä and ä needs case folding beyond
  // ASCII. A missing UserId does not count as the system account.
  const Fall faelle[] = {
      {"Settings/Enabled", std::nullopt, true, true, true},  // default: enabled
      {"Settings/Enabled", "FALSE", false, true, true},
      {"Settings/Enabled", "", false, true, true},  // present but empty is not "true"
      {"Triggers/BootTrigger/Enabled", std::nullopt, true, true, true},
      {"Triggers/BootTrigger/Enabled", "false", true, false, true},
      {"Triggers/BootTrigger", std::nullopt, true, false, true},
      {"Principals/Principal/UserId", "SYSTEM", true, true, true},
      {"Principals/Principal/UserId", "nt authority\\system", true, true, true},
      {"Principals/Principal/UserId", "NT-AUTORITÄT\\SYSTEM", true, true, true},
      {"Principals/Principal/UserId", "nt-autorität\\system", true, true, true},
      {"Principals/Principal/UserId", "S-1-5-18 ", true, true, true},
      {"Principals/Principal/UserId", "BUERO\\Administrator", true, true, false},
      {"Principals/Principal/UserId", std::nullopt, true, true, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad + (f.text ? " = " + *f.text : " fehlt"));
    AutostartStatus st = lesen(geaendert(aufgabe_fuer(EXE), f.pfad, f.text));
    EXPECT_EQ(st.aktiv, f.aktiv);
    EXPECT_EQ(st.beim_start, f.beim_start);
    EXPECT_EQ(st.system, f.system);
  }
}

TEST(AutostartStatus, UnlesbarIstVorhandenAberUnbekannt) {
  // Four ways to fail: no text at all, text without markup, tags that do not nest, and a
  // declaration without a root element.
  for (const std::string text : {"", "kein XML", "<Task><Settings></Task>", "<?xml version=\"1.0\"?>"}) {
    AutostartStatus st = lesen(text);
    // Getting a text means that a task exists, even if it can't be parsed. Reporting it as absent
    // would hide a task that is still registered.
    EXPECT_TRUE(st.vorhanden) << text;
    EXPECT_EQ(st.unbekannt, "Die Aufgabe konnte nicht gelesen werden.") << text;
  }
}

// Elements count by namespace, not by how their prefix is spelt.
TEST(AutostartStatus, ElementeImNamensraumDerAufgabenplanung) {
  // The prefix t is bound to the scheduler's namespace, so the elements count. The quotes around
  // the command are part of the XML text and must be gone from programm.
  const std::string mit_praefix =
      "<t:Task xmlns:t=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><t:Actions><t:Exec>"
      "<t:Command>\"C:\\Taverdo\\Taverdo.exe\"</t:Command><t:Arguments>--ohne-browser</t:Arguments>"
      "</t:Exec></t:Actions></t:Task>";
  AutostartStatus st = lesen(mit_praefix);
  EXPECT_EQ(st.programm, EXE);
  EXPECT_TRUE(st.passt);
  EXPECT_EQ(st.argumente, "--ohne-browser");

  // This is well-formed, so the task is present and no error arises, but without the namespace
  // none of its elements is recognised. The program stays empty, and an empty path matches no
  // file.
  const std::string ohne =
      "<Task><Actions><Exec><Command>C:\\Taverdo\\Taverdo.exe</Command></Exec></Actions></Task>";
  st = lesen(ohne);
  EXPECT_TRUE(st.vorhanden);
  EXPECT_EQ(st.programm, "");
  EXPECT_FALSE(st.passt);

  // A second Exec: the first one that has the element wins, as in document order.
  const std::string zwei =
      "<Task "
      "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Actions><Exec><Arguments>a</"
      "Arguments>"
      "</Exec><Exec><Command>\"\"C:\\Taverdo\\Taverdo.exe\"\"</Command></Exec></Actions></Task>";
  // Each element is looked up on its own across both Exec blocks: the arguments come from the
  // first and the command from the second. Doubled quotes are stripped just like single ones.
  st = lesen(zwei);
  EXPECT_EQ(st.programm, EXE);
  EXPECT_EQ(st.argumente, "a");
}

TEST(AutostartStatus, GleicheDateiNachWindowsRegeln) {
  // Set before the comparisons so that "%TAVERDO_TEST_ORDNER%\Taverdo.exe" expands to the path in
  // EXE.
  variable_setzen("TAVERDO_TEST_ORDNER", "C:\\Taverdo");
  struct Fall {
    std::string a, b;
    bool gleich;
  };
  // Letter case, slash direction, outer blanks and quotes, and "." or ".." steps make no
  // difference: "C:\Taverdo\alt\..\Taverdo.exe" folds to EXE. A variable that is not set matches
  // nothing. Empty paths are unequal even to themselves, also when quoted or blank, so a task
  // without a command can't pass as this program's.
  const Fall faelle[] = {
      {EXE, EXE, true},
      {"c:\\taverdo\\TAVERDO.EXE", EXE, true},
      {"C:/Taverdo/Taverdo.exe", EXE, true},
      {"%TAVERDO_TEST_ORDNER%\\Taverdo.exe", EXE, true},
      {"  \"C:\\Taverdo\\Taverdo.exe\"  ", EXE, true},
      {"C:\\Taverdo\\alt\\..\\Taverdo.exe", EXE, true},
      {"C:\\Taverdo\\.\\Taverdo.exe", EXE, true},
      {"C:\\Anders\\Taverdo.exe", EXE, false},
      {"%TAVERDO_TEST_NICHT_GESETZT%\\Taverdo.exe", EXE, false},
      {"", EXE, false},
      {"\"\"", "\"\"", false},
      {"   ", "   ", false},
      {"/opt/taverdo/taverdo", "/opt/taverdo/taverdo", true},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(gleiche_datei(f.a, f.b), f.gleich) << "„" << f.a << "“ / „" << f.b << "“";
    // The comparison must be symmetric, so the clean-up of a path has to apply to both sides.
    EXPECT_EQ(gleiche_datei(f.b, f.a), f.gleich) << "umgekehrt: „" << f.a << "“";
  }
  // The environment belongs to the whole process, so the variable is removed again for later
  // tests. The checks above use EXPECT, which carries on after a failure, so this line is still
  // reached.
  variable_setzen("TAVERDO_TEST_ORDNER", std::nullopt);
}

TEST(AutostartStatus, ZugriffVerweigertUndFehlertext) {
  struct Fall {
    std::string text;
    bool verweigert;
  };
  // Denial is recognised by the German or English wording in either letter case, or by the error
  // code alone. An empty text is no denial.
  const Fall faelle[] = {
      {"FEHLER: Zugriff verweigert", true},
      {"ERROR: Access is denied.", true},
      {"access denied", true},
      {"FEHLER: 0x80070005", true},
      {"ZUGRIFF VERWEIGERT", true},
      {"FEHLER: Das System kann die angegebene Datei nicht finden.", false},
      {"", false},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(zugriff_verweigert(f.text), f.verweigert) << f.text;
    // On denial the hint replaces the tool's text altogether; otherwise the text follows the
    // prefix unchanged, and an empty one leaves the bare prefix.
    EXPECT_EQ(autostart_fehlertext(f.text), f.verweigert ? std::string(AUTOSTART_ADMIN_HINWEIS)
                                                         : "Die Windows-Aufgabenplanung meldet: " + f.text);
  }
  // The loop compares the constant with itself, so its wording is pinned here.
  EXPECT_EQ(std::string(AUTOSTART_ADMIN_HINWEIS),
            "Dafür sind Administratorrechte nötig. Programm beenden und einmal mit Rechtsklick → „Als "
            "Administrator ausführen“ starten, dann hier erneut klicken.");
}

// The answer of one call: success by exit code, the error text trimmed, or
// a text of its own when the tool wrote none.
TEST(AutostartStatus, SchtasksAntwort) {
  struct Fall {
    plattform::BefehlErgebnis lauf;
    bool ok;
    std::string ausgabe, fehler;
  };
  // The code is a long long because a value such as 2147942405 exceeds a signed 32-bit integer and
  // would otherwise come out negative in the message.
  auto lauf = [](bool beendet, long long code, std::string aus, std::string fehler,
                 std::string meldung = {}) {
    plattform::BefehlErgebnis e;
    e.beendet = beendet;
    e.code = code;
    e.aus = std::move(aus);
    e.fehler = std::move(fehler);
    e.meldung = std::move(meldung);
    return e;
  };
  // The output keeps its line end, while the error text is trimmed. An error of nothing but blanks
  // counts as none and gives way to the exit code, as with code 5. A warning beside exit code 0 is
  // kept without spoiling the success, and a run that did not finish takes its error from meldung.
  const Fall faelle[] = {
      {lauf(true, 0, "<Task/>\r\n", ""), true, "<Task/>\r\n", ""},
      {lauf(true, 1, "", "  FEHLER: Zugriff verweigert\r\n"), false, "", "FEHLER: Zugriff verweigert"},
      {lauf(true, 5, "", " \r\n"), false, "", "schtasks meldet Fehler 5."},
      {lauf(true, 2147942405LL, "", ""), false, "", "schtasks meldet Fehler 2147942405."},
      {lauf(true, 0, "", "WARNUNG: nebenbei\r\n"), true, "", "WARNUNG: nebenbei"},
      {lauf(false, -1, "", "", " Zeitlimit von 30 Sekunden überschritten "), false, "",
       "Zeitlimit von 30 Sekunden überschritten"},
      // A byte of the console's code page, decoded as console text (on
      // Windows in the OEM code page; elsewhere it is no UTF-8).
      {lauf(true, 1, "",
            "B\xFC"
            "ro\r\n"),
       false, "", plattform::konsolen_text("B\xFC"
                                           "ro")},
  };
  for (const auto& f : faelle) {
    FalscheAufgabenplanung fake;
    AutostartUmgebung u = autostart_umgebung();
    // Replaces this one call in a copy of the current environment and leaves its other members as
    // they were. The arguments are ignored, so "/Query" below has no influence on the answer.
    u.schtasks = [&f](const std::vector<std::string>&) { return f.lauf; };
    autostart_umgebung_setzen(u);
    SchtasksAntwort a = schtasks({"/Query"});
    EXPECT_EQ(a.ok, f.ok) << f.fehler;
    EXPECT_EQ(a.ausgabe, f.ausgabe);
    EXPECT_EQ(a.fehler, f.fehler);
  }
}

// The state through the scheduler: the process values first, then the task.
TEST(AutostartStatus, UeberDieAufgabenplanung) {
  TempOrdner ordner;
  programmordner_festlegen(ordner.pfad().string());
  FalscheAufgabenplanung fake;
  fake.adminrechte(false);
  fake.argumente({"C:\\daten.db", "--ohne-browser"});

  AutostartStatus st = autostart_status();
  // Checked after the first reading: one state costs exactly one query.
  EXPECT_EQ(fake.aufrufe(), (std::vector<std::vector<std::string>>{{"/Query", "/TN", "Taverdo", "/XML"}}));
  EXPECT_FALSE(st.vorhanden);
  // No task and no text here means that the task is known to be absent, unlike the denied case
  // that follows.
  EXPECT_EQ(st.unbekannt, "");
  EXPECT_TRUE(st.hintergrund);
  EXPECT_FALSE(st.adminrechte);
  // The path is quoted so that a folder name with blanks still works when the command is typed in.
  EXPECT_EQ(st.befehl, "\"" + programm_datei() + "\" --autostart-einrichten");

  fake.verweigern(true);
  st = autostart_status();
  EXPECT_FALSE(st.vorhanden);
  // Under denial vorhanden is false as well, so a caller must look at unbekannt before concluding
  // that there is no task.
  EXPECT_EQ(st.unbekannt, "Die Aufgabe kann ohne Administratorrechte nicht gelesen werden.");

  fake.verweigern(false);
  fake.adminrechte(true);
  // The switch counts only as a whole argument; with "=1" attached the process is not taken to run
  // in the background.
  fake.argumente({"--ohne-browser=1"});
  // The definition is built for programm_datei() rather than EXE, because autostart_status
  // compares with the running program's own path.
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  st = autostart_status();
  EXPECT_TRUE(st.vorhanden && st.passt && st.aktiv && st.beim_start && st.system);
  EXPECT_FALSE(st.hintergrund);
  EXPECT_TRUE(st.adminrechte);

  fake.aufgabe("<Task");
  st = autostart_status();
  EXPECT_TRUE(st.vorhanden);
  EXPECT_EQ(st.unbekannt, "Die Aufgabe konnte nicht gelesen werden.");
}

// On this system there is no Task Scheduler: every call fails at once, so
// the task counts as not present and setting it up says why.
TEST(AutostartStatus, OhneWindowsKeineAufgabenplanung) {
#ifdef _WIN32
  // The skip returns from the test, so the calls below, which use the real environment, never set
  // up or remove a task on a Windows machine.
  GTEST_SKIP() << "prüft ein System ohne Aufgabenplanung";
#endif
  TempOrdner ordner;
  programmordner_festlegen(ordner.pfad().string());
  autostart_umgebung_setzen(autostart_echte_umgebung());
  AutostartStatus st = autostart_status();
  EXPECT_FALSE(st.vorhanden);
  // A failed query whose text is no denial is read as an absent task, not as an unknown state.
  EXPECT_EQ(st.unbekannt, "");
  EXPECT_FALSE(st.adminrechte);
  EXPECT_EQ(autostart_einrichten(),
            "Die Windows-Aufgabenplanung meldet: schtasks.exe gibt es nur unter Windows.");
  // Removal passes the failure on too, instead of treating the absent task as already removed.
  EXPECT_EQ(autostart_entfernen(),
            "Die Windows-Aufgabenplanung meldet: schtasks.exe gibt es nur unter Windows.");
}
