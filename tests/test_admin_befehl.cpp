// The emergency administrator command --admin-passwort, run as the real
// program file from a program folder of the test's own, fed through a pipe.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/text.h"
#include "hilfe/testserver.h"
#include "server/schema.h"
#include "users/passwort.h"
#include "plattform_texte.h"

namespace fs = std::filesystem;
using namespace taverdo;
using namespace taverdo::test;

namespace {

// A copy of the program in a folder of its own; the database beside it is
// the standard one. Without the marker file it counts as packaged.
class Programmordner {
 public:
  // A hard link avoids copying the binary for each test; where it cannot be made, the error code
  // stays set and the file is copied instead. That copy_file call has no error code, so a second
  // failure throws rather than leaving the folder without a program. db is only a path at this
  // point: a test that needs the database calls datenbank_anlegen() first.
  explicit Programmordner(bool paketiert = false) {
    programm = ordner / PROGRAMMNAME;
    std::error_code ec;
    fs::create_hard_link(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm), ec);
    if (ec) fs::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm));
    if (!paketiert) datei_schreiben(ordner / "taverdo.entwicklung", "");
    db = ordner / "verzeichnis.db";
  }
  // eingabe is the whole standard input of the run. A text that stops early therefore gives the
  // program an end of input at its next prompt, which the "Abgebrochen." cases rely on.
  ProzessErgebnis ausfuehren(const std::string& eingabe) const {
    return programm_ausfuehren({"--admin-passwort"}, {{"VVZ_DB", "\x01unset"}}, eingabe, ordner.pfad().string(),
                               programm);
  }
  void datenbank_anlegen() const { init_db(db); }
  // The row is committed before the program runs, because that is a separate process with its own
  // connection and would not see an open transaction. created is just 'x': no test here reads it.
  void benutzer(const std::string& name, const std::string& pw, bool admin) const {
    auto con = db::Verbindung::oeffnen(db, true);
    con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, ?, 'x')",
                   {name, passwort_hash(pw, "", 1000), admin ? 1 : 0});
    con.commit();
  }
  // Rows come in the order of insertion, so the tests can address users by index: z[0] is the
  // first one created.
  db::Zeilen alle() const {
    auto con = db::Verbindung::oeffnen(db, true);
    return con.abfragen("SELECT name, pw_hash, admin FROM benutzer ORDER BY id");
  }
  TempOrdner ordner;
  std::string programm, db;
};

// All three prompts stand on one line since the input comes from a pipe and no typed Enter is
// echoed between them.
const char* PROMPTS =
    "Admin-Benutzername [admin]: Neues Passwort (mind. 8 Zeichen, wird nicht angezeigt): Passwort wiederholen: ";

}  // namespace

// The empty first line accepts the default name shown in brackets; the next two lines are the
// password and its repetition.
TEST(AdminBefehl, LeereAntwortLegtAdminAn) {
  Programmordner p;
  p.datenbank_anlegen();
  auto e = p.ausfuehren("\nnotfall-pw1\nnotfall-pw1\n");
  EXPECT_EQ(e.status, 0) << e.fehler;
  EXPECT_EQ(e.aus, "Datenbank: " + p.db + "\n" + PROMPTS +
                       "Admin „admin“ gespeichert. Jetzt " + PROGRAMMDATEI_TEXT + " normal starten und anmelden.\n");
  EXPECT_EQ(e.fehler, "");
  auto z = p.alle();
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].text("name"), "admin");
  EXPECT_EQ(z[0].zahl("admin"), 1);
  EXPECT_TRUE(passwort_ok("notfall-pw1", z[0].text("pw_hash")));
  // passwort_ok also accepts the hashes that benutzer() makes with 1000, so the check above does
  // not pin this number.
  EXPECT_EQ(teilen(z[0].text("pw_hash"), '$')[1], "310000");
  // Neither the password nor its hash reaches the console.
  EXPECT_EQ(e.aus.find("notfall-pw1"), std::string::npos);
  EXPECT_EQ(e.aus.find(teilen(z[0].text("pw_hash"), '$')[3]), std::string::npos);
}

// The name is trimmed and compared without regard to case, so "  Admin " meets the stored "admin",
// whose spelling stays. A third row would mean a second account was created; "buero" is the
// control that must keep its password and role.
TEST(AdminBefehl, AndereSchreibweiseSetztPasswortDesVorhandenenUndMachtIhnZumAdmin) {
  Programmordner p;
  p.datenbank_anlegen();
  p.benutzer("admin", "altes-passwort", false);
  p.benutzer("buero", "buero-passwort", false);
  auto e = p.ausfuehren("  Admin \nnotfall-pw1\nnotfall-pw1\n");
  EXPECT_EQ(e.status, 0) << e.fehler;
  EXPECT_NE(e.aus.find("Admin „admin“ gespeichert."), std::string::npos) << e.aus;
  auto z = p.alle();
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].text("name"), "admin");
  EXPECT_EQ(z[0].zahl("admin"), 1);
  EXPECT_TRUE(passwort_ok("notfall-pw1", z[0].text("pw_hash")));
  EXPECT_FALSE(passwort_ok("altes-passwort", z[0].text("pw_hash")));
  EXPECT_TRUE(passwort_ok("buero-passwort", z[1].text("pw_hash")));
  EXPECT_EQ(z[1].zahl("admin"), 0);
}

TEST(AdminBefehl, AbweisungenAendernNichts) {
  Programmordner p;
  p.datenbank_anlegen();
  struct Fall {
    std::string eingabe, meldung;
  };
  // "  x  " has five characters but only one after trimming. "kurz" with "anders" breaks two rules
  // and must report the length, so length comes before equality. The trailing blank in
  // "notfall-pw1 " counts, as passwords are not trimmed. The last three inputs end at the first,
  // second and third prompt.
  const std::vector<Fall> faelle = {
      {"a/b\nnotfall-pw1\nnotfall-pw1\n", "Ungültiger Benutzername."},
      {"ab,c\nnotfall-pw1\nnotfall-pw1\n", "Ungültiger Benutzername."},
      {"  x  \nnotfall-pw1\nnotfall-pw1\n", "Ungültiger Benutzername."},
      {std::string(51, 'a') + "\nnotfall-pw1\nnotfall-pw1\n", "Ungültiger Benutzername."},
      // The name is checked before the passwords.
      {"a/b\nkurz\nanders\n", "Ungültiger Benutzername."},
      {"admin\nkurz\nkurz\n", "Das Passwort muss mindestens 8 Zeichen lang sein."},
      {"admin\nkurz\nanders\n", "Das Passwort muss mindestens 8 Zeichen lang sein."},
      {"admin\nnotfall-pw1\nnotfall-pw2\n", "Die beiden Passwörter stimmen nicht überein."},
      {"admin\nnotfall-pw1\nnotfall-pw1 \n", "Die beiden Passwörter stimmen nicht überein."},
      {"", "Abgebrochen."},
      {"admin\n", "Abgebrochen."},
      {"admin\nnotfall-pw1\n", "Abgebrochen."},
  };
  for (const auto& f : faelle) {
    auto e = p.ausfuehren(f.eingabe);
    EXPECT_EQ(e.status, 1) << f.eingabe;
    // Comparing the whole error stream shows that a run stops at its first failed check and
    // reports nothing else.
    EXPECT_EQ(e.fehler, "\nFEHLER: " + f.meldung + "\n") << f.eingabe;
    EXPECT_EQ(e.aus.find("gespeichert"), std::string::npos);
    EXPECT_EQ(e.aus.find("notfall-pw"), std::string::npos);
    EXPECT_EQ(e.fehler.find("notfall-pw"), std::string::npos);
  }
  // The cases share one folder, so this single look at the table covers all of the refused runs.
  EXPECT_TRUE(p.alle().empty());
}

TEST(AdminBefehl, FehlendeDatenbankWirdNichtAngelegt) {
  Programmordner p;
  auto e = p.ausfuehren("\nnotfall-pw1\nnotfall-pw1\n");
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.fehler,
            "\nFEHLER: Keine Datenbank unter „" + p.db + "“. Bitte zuerst normal starten und einrichten.\n");
  // Empty output means the check comes before the line with the database path and before any
  // prompt.
  EXPECT_EQ(e.aus, "");
  EXPECT_FALSE(fs::exists(p.db));
}

TEST(AdminBefehl, DatenbankEinesAnderenProgrammsBleibtUnveraendert) {
  Programmordner p;
  {
    // The inner block ends the connection's life before the bytes are read for the comparison and
    // before the program opens the file.
    auto con = db::Verbindung::oeffnen(p.db, false);
    con.skript("CREATE TABLE kunden (id INTEGER PRIMARY KEY, name TEXT)");
  }
  std::string vorher = datei_lesen(p.db);
  auto e = p.ausfuehren("\nnotfall-pw1\nnotfall-pw1\n");
  EXPECT_EQ(e.status, 1);
  // The expected text comes from datenbank_pruefen itself, so its wording may change; the next
  // check makes sure it is the refusal meant here.
  EXPECT_EQ(e.fehler, "\nFEHLER: " + *datenbank_pruefen(p.db, false) + "\n");
  EXPECT_NE(e.fehler.find("anderen Programms"), std::string::npos);
  EXPECT_EQ(datei_lesen(p.db), vorher);
}

TEST(AdminBefehl, PaketiertWartetAufEnter) {
  Programmordner p(true);
  p.datenbank_anlegen();
  // The input has no line left for the closing prompt, so the end of input has to end the wait.
  auto e = p.ausfuehren("\nnotfall-pw1\nnotfall-pw1\n");
  EXPECT_EQ(e.status, 0) << e.fehler;
  EXPECT_TRUE(endet_mit(e.aus, "anmelden.\nEnter drücken zum Schließen ...")) << e.aus;
  // The error stop waits too, with its own prompt.
  e = p.ausfuehren("\nkurz\nkurz\n");
  EXPECT_EQ(e.status, 1);
  EXPECT_TRUE(endet_mit(e.aus, "\nZum Schließen Enter drücken ...")) << e.aus;
}

#ifdef _WIN32
TEST(AdminBefehl, StrgCWaehrendDerEingabeBrichtAb) {
  GTEST_SKIP() << "Strg+C als Signal an einen Prozess, der seine Eingabe liest, gibt es nur unter POSIX";
}
#else
// ausfuehren() hands over the complete input, but here the program must be caught while it waits
// for more. The test therefore starts it by hand and keeps the pipe open.
TEST(AdminBefehl, StrgCWaehrendDerEingabeBrichtAb) {
  Programmordner p;
  p.datenbank_anlegen();
  int ein[2];
  ASSERT_EQ(pipe(ein), 0);
  std::string aus = p.ordner / "aus", fehl = p.ordner / "fehler";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ein[0], 0);
    // The child gives up its copy of the write end, so that only the test decides when the input
    // ends.
    close(ein[1]);
    int fo = open(aus.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(fehl.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fo, 1);
    dup2(fe, 2);
    execl(p.programm.c_str(), p.programm.c_str(), "--admin-passwort", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the forked copy of the test runner from going on
    // with the tests.
    _exit(127);
  }
  close(ein[0]);
  ASSERT_EQ(write(ein[1], "admin\n", 6), 6);
  // Wait until the program asks for the password and reads it, then
  // interrupt it.
  auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(WARTEFRIST);
  // The prompt alone is not enough, as it appears before the program starts to read. After the
  // deadline the signal is sent anyway and the checks below decide.
  while (!(datei_lesen(aus).find("Neues Passwort") != std::string::npos && liest_eingabe(pid).value_or(false)) &&
         std::chrono::steady_clock::now() < bis)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  // The write end is closed only after the process has ended. An earlier close would be an end of
  // input, which also gives "Abgebrochen." and status 1, and the test would pass without the
  // signal having any effect.
  close(ein[1]);
  // A process killed by SIGINT would not count as exited: the program has to handle the signal and
  // end by itself.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(datei_lesen(fehl), "\nFEHLER: Abgebrochen.\n");
  EXPECT_TRUE(p.alle().empty());
}
#endif
