// The values the start-up takes from command line, environment and
// verzeichnis.ini: the active database, the remembered database, network
// access and port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "hilfe/testserver.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "plattform_texte.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// Checks which source wins for database path, host and port, and what is kept for the next start.
// Program folder and environment variables belong to the whole process, so tests that depend on
// them build an Umgebung first, the tables one per row. The DatenbankMerken tests work in the
// other direction: they have a path remembered and then look at the file, DB_QUELLE() or the path
// the next start would take. The functions ist_aus and port_aus_text work on text alone and need
// no such setup.
const char* const VARIABLEN[] = {"VVZ_DB", "VVZ_HOST", "VVZ_PORT"};

// A program folder of its own, the settings file given, and the program's
// variables set as given (all others unset); the old values come back at
// the end.
class Umgebung {
 public:
  // Only the names in VARIABLEN are saved and later cleared. A test that passes another variable
  // would leave it set for the tests after it, so a new name has to be added to that list.
  Umgebung(const std::string& ini, const std::map<std::string, std::string>& variablen = {}) {
    for (const char* v : VARIABLEN) {
      // The value is copied before the variable is changed, because the pointer from getenv may no
      // longer be valid after that.
      if (const char* alt = std::getenv(v)) alt_[v] = alt;
      variable_setzen(v, std::nullopt);
    }
    for (const auto& [k, w] : variablen) variable_setzen(k.c_str(), w.c_str());
    // Has to come before the file is written, since CONFIG_PATH() lies in this folder.
    programmordner_festlegen(ordner_.pfad().string());
    if (!ini.empty()) datei_schreiben(CONFIG_PATH(), ini);
  }
  ~Umgebung() {
    // Clearing comes first, so a variable that was not set before the test is unset again and does
    // not keep the test's value.
    for (const char* v : VARIABLEN) variable_setzen(v, std::nullopt);
    for (const auto& [k, w] : alt_) variable_setzen(k.c_str(), w.c_str());
  }
  std::string basis() const { return BASE_DIR(); }

 private:
  TempOrdner ordner_;
  // Holds only variables that were set beforehand; a name missing here means it was unset, which
  // is not the same as empty.
  std::map<std::string, std::string> alt_;
};

std::string im_arbeitsordner(const std::string& rel) {
  // Resolves "." and ".." by text alone, so the database named in a row need not exist.
  return (fs::current_path() / rel).lexically_normal().string();
}

}  // namespace

TEST(Datenbankpfad, VorrangUndAuflösung) {
  struct Fall {
    const char* name;
    std::vector<std::string> args;
    // Empty means the variable is not set at all in this row.
    std::string vvz_db;
    std::string ini;
    // Expected path: relative to the program folder when it starts with
    // "BASE/", to the working directory when it starts with "CWD/".
    std::string pfad;
    std::string quelle;
  };
  const std::string ini_pfad = "[datenbank]\npfad = ini.db\n";
  // The order is command line, VVZ_DB, verzeichnis.ini, standard file. Relative paths from the
  // first two start at the working directory, those from the ini at the program folder. The ending
  // matters for arguments: the first one ending in .db, .sqlite or .sqlite3, in any case, is
  // taken. The ini accepts any name, such as register.dat. Quotes around an ini value are
  // stripped, and if nothing is left the standard applies.
  const std::vector<Fall> faelle = {
      {"nichts", {}, "", "", "BASE/verzeichnis.db", test::QUELLE_STANDARD_TEXT},
      {"ini ohne pfad", {}, "", "[server]\nport = 5001\n", "BASE/verzeichnis.db", test::QUELLE_STANDARD_TEXT},
      {"[Datenbank] ist nicht datenbank",
       {},
       "",
       "[Datenbank]\npfad = x.db\n",
       "BASE/verzeichnis.db",
       test::QUELLE_STANDARD_TEXT},
      {"leerer pfad", {}, "", "[datenbank]\npfad =\n", "BASE/verzeichnis.db", test::QUELLE_STANDARD_TEXT},
      {"nur Anführungszeichen",
       {},
       "",
       "[datenbank]\npfad = \"\"\n",
       "BASE/verzeichnis.db",
       test::QUELLE_STANDARD_TEXT},
      {"Kommandozeile schlägt alles",
       {"--ohne-browser", "daten/Start.db"},
       "/srv/umgebung.db",
       ini_pfad,
       "CWD/daten/Start.db",
       "Startparameter (Verknüpfung)"},
      {"VVZ_DB schlägt die ini",
       {},
       "umgebung/u.db",
       ini_pfad,
       "CWD/umgebung/u.db",
       "Umgebungsvariable VVZ_DB"},
      {"ini schlägt den Standard", {}, "", ini_pfad, "BASE/ini.db", "verzeichnis.ini"},
      {"Endung in Großbuchstaben",
       {"Daten.SQLite"},
       "",
       "",
       "CWD/Daten.SQLite",
       "Startparameter (Verknüpfung)"},
      {".sqlite3 zählt", {"a/B.SQLITE3"}, "", "", "CWD/a/B.SQLITE3", "Startparameter (Verknüpfung)"},
      {"x.db.bak zählt nicht", {"x.db.bak"}, "", "", "BASE/verzeichnis.db", test::QUELLE_STANDARD_TEXT},
      {"das erste von mehreren",
       {"x.db.bak", "eins.db", "zwei.db"},
       "",
       "",
       "CWD/eins.db",
       "Startparameter (Verknüpfung)"},
      {"absoluter Pfad auf der Kommandozeile",
       {"/srv/daten/../vvz.db"},
       "",
       "",
       "/srv/vvz.db",
       "Startparameter (Verknüpfung)"},
      {"absolutes VVZ_DB", {}, "/srv/vvz.sqlite", "", "/srv/vvz.sqlite", "Umgebungsvariable VVZ_DB"},
      {"Anführungszeichen und Backslash",
       {},
       "",
       "[datenbank]\npfad =  \"daten\\x.db\"  \n",
       "BASE/daten/x.db",
       "verzeichnis.ini"},
      {"mehrere Anführungszeichen",
       {},
       "",
       "[datenbank]\npfad = \"\"x.db\"\n",
       "BASE/x.db",
       "verzeichnis.ini"},
      {"absoluter Pfad in der ini",
       {},
       "",
       "[datenbank]\npfad = /srv/vvz.db\n",
       "/srv/vvz.db",
       "verzeichnis.ini"},
      {"Punkte im relativen Pfad",
       {},
       "",
       "[datenbank]\npfad = a/../b/./c.db\n",
       "BASE/b/c.db",
       "verzeichnis.ini"},
      {"pfad ohne Datenbank-Endung",
       {},
       "",
       "[datenbank]\npfad = register.dat\n",
       "BASE/register.dat",
       "verzeichnis.ini"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::map<std::string, std::string> var;
    if (!f.vvz_db.empty()) var["VVZ_DB"] = f.vvz_db;
    Umgebung u(f.ini, var);
    std::string erwartet = f.pfad;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. "BASE/b/c.db" loses its first five characters and becomes the program folder plus
    // "/b/c.db".
    if (erwartet.rfind("BASE/", 0) == 0) erwartet = plattformpfad(u.basis() + "/" + erwartet.substr(5));
    else if (erwartet.rfind("CWD/", 0) == 0) erwartet = im_arbeitsordner(erwartet.substr(4));
    // A path from the root: on Windows on the drive of the program folder
    // (verzeichnis.ini) or of the working folder.
    else if (erwartet.rfind("/", 0) == 0)
      erwartet = f.quelle == "verzeichnis.ini"
                     ? plattform::pfadtext(plattform::pfad(u.basis()).root_name() / plattformpfad(erwartet))
                     : plattform::pfadtext(fs::absolute(plattformpfad(erwartet)));
    // The first element stands for the program's own name, so a row's arguments start at the
    // second.
    std::vector<std::string> args = {"/opt/taverdo/taverdo"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    auto [pfad, quelle] = datenbank_pfad_ermitteln(args);
    EXPECT_EQ(pfad, erwartet);
    // Checked apart from the path, because the right path could also come with the wrong source.
    EXPECT_EQ(quelle, f.quelle);
  }
}

TEST(Datenbankpfad, ProgrammnameZaehltNichtAlsPfad) {
  Umgebung u("");
  // The program name ends in .db on purpose: if the first element were examined, it would win as a
  // database argument.
  auto [pfad, quelle] = datenbank_pfad_ermitteln({"/opt/taverdo/taverdo.db"});
  EXPECT_EQ(pfad, STANDARD_DB());
  EXPECT_EQ(quelle, test::QUELLE_STANDARD_TEXT);
}

TEST(DatenbankMerken, StandarddateiBrauchtKeinenEintrag) {
  Umgebung u("[datenbank]\npfad = alt.db\n[server]\nport = 5001\n");
  // Sets a different source text first, so the change made by datenbank_merken shows.
  aktive_datenbank_setzen(STANDARD_DB(), "in der Einrichtung gewählt");
  // The detour through "/./" must still be recognised as the standard file, although no database
  // has been created there. The old entry alt.db is then removed, not replaced.
  datenbank_merken(u.basis() + "/./verzeichnis.db");
  EXPECT_EQ(DB_QUELLE(), test::QUELLE_STANDARD_TEXT);
  // Only the datenbank section goes; the server entry has to survive.
  EXPECT_EQ(datei_lesen(CONFIG_PATH()), mit_zeilenenden("; Einstellungen von Taverdo\n[server]\nport = 5001\n\n"));
  // With nothing else in it, the file goes away.
  datei_schreiben(CONFIG_PATH(), "[datenbank]\npfad = alt.db\n");
  datenbank_merken(STANDARD_DB());
  EXPECT_FALSE(fs::exists(CONFIG_PATH()));
}

TEST(DatenbankMerken, AndereDateiWirdGespeichert) {
  Umgebung u("");
  // Neither the folder archiv nor the file exists, so remembering a path must not depend on the
  // file being there.
  std::string anders = plattformpfad(u.basis() + "/archiv/2024.db");
  aktive_datenbank_setzen(anders, "in der Einrichtung gewählt");
  datenbank_merken(anders);
  EXPECT_EQ(DB_QUELLE(), "verzeichnis.ini");
  EXPECT_EQ(DB_PATH(), anders);
  // The absolute path is stored unchanged, so the next start finds it whatever the working
  // directory is.
  EXPECT_EQ(ini_lesen().wert("datenbank", "pfad"), anders);
  // What was stored is what the next start uses.
  EXPECT_EQ(datenbank_pfad_ermitteln({"taverdo"}), std::make_pair(anders, std::string("verzeichnis.ini")));
}

TEST(DatenbankMerken, AndereSchreibweiseIstHierEineAndereDatei) {
  // On this system Verzeichnis.DB beside the standard file is a file of its
  // own; forgetting it would open verzeichnis.db at the next start.
#ifdef _WIN32
  GTEST_SKIP() << "Windows unterscheidet Groß- und Kleinschreibung in Dateinamen nicht";
#endif
  Umgebung u("");
  // Both files are put on disk, so on a file system that respects case the two names lead to two
  // different files.
  datei_schreiben(STANDARD_DB(), "");
  std::string gross = u.basis() + "/Verzeichnis.DB";
  datei_schreiben(gross, "");
  datenbank_merken(gross);
  EXPECT_EQ(DB_QUELLE(), "verzeichnis.ini");
  EXPECT_EQ(datenbank_pfad_ermitteln({"taverdo"}).first, gross);
}

TEST(DatenbankMerken, SchreibfehlerLaesstQuelleStehen) {
  Umgebung u("");
  // A folder that is not empty stands where the settings file belongs, so saving must fail.
  fs::create_directory(CONFIG_PATH());
  datei_schreiben(CONFIG_PATH() + "/inhalt", "x");
  aktive_datenbank_setzen("/srv/x.db", "in der Einrichtung gewählt");
  EXPECT_THROW(datenbank_merken("/srv/x.db"), std::runtime_error);
  // The source may change only after the file has been written; otherwise it would name
  // verzeichnis.ini although nothing was stored there.
  EXPECT_EQ(DB_QUELLE(), "in der Einrichtung gewählt");
}

TEST(Einstellungen, IstAus) {
  // Surrounding blanks and tabs and the case are ignored, then the whole text has to match:
  // "\tfalse\t" becomes false and counts as off.
  for (const char* aus : {"nein", "NEIN  ", "  Nein", "no", "No", "0", "false", "FALSE", "\tfalse\t"})
    EXPECT_TRUE(ist_aus(aus)) << "„" << aus << "“";
  // Whatever is not one of those words counts as on, even "aus", "off" and the empty text.
  // Beginnings and near matches such as "n", "nein!" or "00" do not switch off either.
  for (const char* an : {"aus", "ja", "", "1", "off", "n", "nein!", "00", "falsch", "n ein"})
    EXPECT_FALSE(ist_aus(an)) << "„" << an << "“";
}

TEST(Einstellungen, PortAusText) {
  // An empty pair of braces stands for no port. Blanks around the number, a plus sign and leading
  // zeros are accepted, and "0080" is read as decimal 80, not as octal. The whole text must be
  // used up and the result must lie between 1 and 65535, so "5000x", "65536" and a number too long
  // for an int all give nothing.
  const std::vector<std::pair<std::string, std::optional<int>>> faelle = {
      {"5000", 5000},
      {" 5001 ", 5001},
      {"1", 1},
      {"65535", 65535},
      {"+80", 80},
      {"0080", 80},
      {"0", {}},
      {"65536", {}},
      {"70000", {}},
      {"-1", {}},
      {"abc", {}},
      {"50 01", {}},
      {"5000x", {}},
      {"", {}},
      {"  ", {}},
      {"+", {}},
      {"5000.0", {}},
      {"0x1F", {}},
      {"99999999999999999999999", {}},
  };
  for (const auto& [text, erwartet] : faelle) EXPECT_EQ(port_aus_text(text), erwartet) << "„" << text << "“";
}

TEST(Einstellungen, ServerEinstellungen) {
  struct Fall {
    const char* name;
    std::string ini;
    std::map<std::string, std::string> variablen;
    std::string host;
    int port;
    bool fest;
  };
  // A variable that is set but empty counts as not given, so the ini decides. In the last row the
  // port line holds an invalid byte and is dropped as a whole: the port is 5000, not 6, and
  // netzwerk below it is still read.
  const std::vector<Fall> faelle = {
      {"nichts gesetzt", "", {}, "0.0.0.0", 5000, true},
      {"nur dieser Rechner", "[server]\nnetzwerk = nein\n", {}, "127.0.0.1", 5000, false},
      {"NEIN mit Blanks", "[server]\nnetzwerk = NEIN  \n", {}, "127.0.0.1", 5000, false},
      {"aus schaltet nicht ab", "[server]\nnetzwerk = aus\n", {}, "0.0.0.0", 5000, true},
      {"[Server] ist nicht server", "[Server]\nnetzwerk = nein\nport = 6000\n", {}, "0.0.0.0", 5000, true},
      {"Port in der ini", "[server]\nport =  6000 \n", {}, "0.0.0.0", 6000, true},
      {"lokal mit Port 5000 ist fest",
       "[server]\nnetzwerk = nein\nport = 5000\n",
       {},
       "127.0.0.1",
       5000,
       true},
      {"lokal mit leerem Port", "[server]\nnetzwerk = nein\nport =\n", {}, "127.0.0.1", 5000, false},
      {"VVZ_PORT schlägt die ini", "[server]\nport = 6000\n", {{"VVZ_PORT", "6001"}}, "0.0.0.0", 6001, true},
      {"VVZ_PORT macht fest",
       "[server]\nnetzwerk = nein\n",
       {{"VVZ_PORT", " 6002 "}},
       "127.0.0.1",
       6002,
       true},
      {"leeres VVZ_PORT zählt nicht",
       "[server]\nnetzwerk = nein\n",
       {{"VVZ_PORT", ""}},
       "127.0.0.1",
       5000,
       false},
      {"VVZ_HOST schlägt netzwerk",
       "[server]\nnetzwerk = nein\n",
       {{"VVZ_HOST", "0.0.0.0"}},
       "0.0.0.0",
       5000,
       true},
      {"VVZ_HOST lokal ist nicht fest", "", {{"VVZ_HOST", "127.0.0.1"}}, "127.0.0.1", 5000, false},
      {"VVZ_HOST mit anderer Adresse", "", {{"VVZ_HOST", "::1"}}, "::1", 5000, true},
      {"leeres VVZ_HOST zählt nicht",
       "[server]\nnetzwerk = 0\n",
       {{"VVZ_HOST", ""}},
       "127.0.0.1",
       5000,
       false},
      {"unlesbare Zeile davor", "[server]\nport = 6\xFF\nnetzwerk = false\n", {}, "127.0.0.1", 5000, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Lives for one row only: its destructor puts the variables back before the next row sets its
    // own.
    Umgebung u(f.ini, f.variablen);
    ServerEinstellungen s = server_einstellungen();
    EXPECT_EQ(s.host, f.host);
    EXPECT_EQ(s.port, f.port);
    EXPECT_EQ(s.fest, f.fest);
  }
}
