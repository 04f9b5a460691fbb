// verzeichnis.ini: reading what a person may have typed, and rewriting the
// file the way the program leaves it, also when the disk is full.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/datum.h"
#include "common/text.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"
#include "plattform_texte.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "users/passwort.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// One row of the table test below: text is parsed, then the entry key in the section abschnitt is
// asked for. In erwartet, nullopt stands for "no such entry", while "" stands for an entry whose
// value is empty, as in the row "leerer Wert".
struct LeseFall {
  const char* name;
  // A std::string rather than a const char*, since one row holds a null byte, at which a C string
  // would end.
  std::string text;
  const char* abschnitt;
  const char* key;
  std::optional<std::string> erwartet;
};

// Put together from pieces for two reasons: a null byte inside the literal would end its
// conversion to std::string, and \0 directly followed by 01 would be read as the single octal
// escape \001.
const std::string MIT_NULLBYTE = std::string("[server]\nport = 50") + '\0' + "01\nnetzwerk = nein\n";

// The line every rewritten file begins with. Expected texts are written with \n and go through
// mit_zeilenenden before the comparison.
const std::string KOPF = "; Einstellungen von Taverdo\n";

// A program folder of its own with the given settings file (none if empty).
class IniOrdner {
 public:
  // The folder has to be set before CONFIG_PATH() is asked for the file in it. That setting is
  // program-wide: when a test builds a second IniOrdner, reading and writing go to the second
  // folder from then on, also through the first object.
  explicit IniOrdner(const std::string& inhalt = {}) {
    programmordner_festlegen(ordner_.pfad().string());
    if (!inhalt.empty()) datei_schreiben(CONFIG_PATH(), inhalt);
  }
  std::string inhalt() const { return datei_lesen(CONFIG_PATH()); }
  bool vorhanden() const { return fs::exists(CONFIG_PATH()); }

 private:
  TempOrdner ordner_;
};

}  // namespace

TEST(Ini, LesenWieEinMenschSchreibt) {
  // Two rules are easy to break here. Of duplicate keys the first counts, across a repeated
  // section too. After a section line that cannot be used ("[datenbank", "[]", invalid UTF-8) the
  // entries belong to no section, so netzwerk must not end up in the [server] that came before.
  const std::vector<LeseFall> faelle = {
      {"einfach", "[server]\nport = 5001\n", "server", "port", "5001"},
      {"BOM am Anfang", "\xEF\xBB\xBF[server]\nport = 5001\n", "server", "port", "5001"},
      {"Doppelpunkt statt =", "[server]\nport: 5001\n", "server", "port", "5001"},
      {"erster Trenner zählt", "[update]\nurl = https://x.example/a=b\n", "update", "url",
       "https://x.example/a=b"},
      {"Doppelpunkt vor =", "[update]\nurl: https://x.example/?a=b\n", "update", "url",
       "https://x.example/?a=b"},
      {"Schlüssel in Großbuchstaben", "[server]\nPORT = 5001\n", "server", "port", "5001"},
      {"Abfrage in Großbuchstaben", "[server]\nport = 5001\n", "server", "Port", "5001"},
      {"Abschnitt unterscheidet Groß/klein", "[Server]\nnetzwerk = nein\n", "server", "netzwerk",
       std::nullopt},
      {"[Server] bleibt eigener Abschnitt", "[Server]\nnetzwerk = nein\n", "Server", "netzwerk", "nein"},
      {"Wert ohne Blanks rundherum", "[server]\nnetzwerk =   NEIN  \t\n", "server", "netzwerk", "NEIN"},
      {"Blanks um den Schlüssel", "[server]\n   port   =5001\n", "server", "port", "5001"},
      {"Notiz nach dem Abschnitt", "[server]   ; nur intern\nnetzwerk = nein\n", "server", "netzwerk",
       "nein"},
      {"Blanks in der Klammer", "[ server ]\nnetzwerk = nein\n", "server", "netzwerk", "nein"},
      {"leerer Abschnittsname", "[server]\nport = 1\n[]\nnetzwerk = nein\n", "server", "netzwerk",
       std::nullopt},
      {"Kommentar mit ;", "; port = 1\n[server]\n;port = 2\nport = 3\n", "server", "port", "3"},
      {"Kommentar mit #", "[server]\n  # port = 2\nport = 3\n", "server", "port", "3"},
      {"kein Kommentar am Zeilenende", "[server]\nport = 5001 ; alt\n", "server", "port", "5001 ; alt"},
      {"Windows-Zeilenenden", "[server]\r\nport = 5001\r\n", "server", "port", "5001"},
      {"alte Mac-Zeilenenden", "[server]\rport = 5001\r", "server", "port", "5001"},
      {"letzte Zeile ohne Zeilenende", "[server]\nport = 5001", "server", "port", "5001"},
      {"leerer Wert", "[datenbank]\npfad =\n", "datenbank", "pfad", ""},
      {"Prozentzeichen wörtlich", "[update]\nurl = https://x.example/%20a%\n", "update", "url",
       "https://x.example/%20a%"},
      {"Umlaute im Wert", "[datenbank]\npfad = D:\\Überblick\\vvz.db\n", "datenbank", "pfad",
       "D:\\Überblick\\vvz.db"},
      {"doppelter Schlüssel: der erste gilt", "[server]\nport = 5001\nPort = 5002\n", "server", "port",
       "5001"},
      {"doppelter Abschnitt wird fortgesetzt",
       "[server]\nport = 5001\n[update]\npruefen = nein\n[server]\nnetzwerk = nein\n", "server", "netzwerk",
       "nein"},
      {"doppelter Abschnitt überschreibt nicht", "[server]\nport = 5001\n[server]\nport = 5002\n", "server",
       "port", "5001"},
      {"Müll dazwischen", "[server]\ndas ist kein Eintrag\n= 7\nport = 5001\n", "server", "port", "5001"},
      {"Eintrag vor jedem Abschnitt", "port = 1\n[server]\nnetzwerk = nein\n", "server", "port",
       std::nullopt},
      {"kaputte Abschnittszeile nimmt nichts auf", "[server]\nport = 5001\n[datenbank\nnetzwerk = nein\n",
       "server", "netzwerk", std::nullopt},
      {"ungültiges UTF-8 in einer Zeile", "[server]\nnetzwerk = n\xE9in\nport = 5001\n", "server", "port",
       "5001"},
      {"ungültige Zeile fehlt", "[server]\nnetzwerk = n\xE9in\nport = 5001\n", "server", "netzwerk",
       std::nullopt},
      {"ungültige Abschnittszeile nimmt nichts auf", "[server]\nport = 5001\n[d\xFF]\nnetzwerk = nein\n",
       "server", "netzwerk", std::nullopt},
      {"Nullbyte macht die Zeile unlesbar", MIT_NULLBYTE, "server", "port", std::nullopt},
      {"nach Nullbyte-Zeile geht es weiter", MIT_NULLBYTE, "server", "netzwerk", "nein"},
  };
  for (const auto& f : faelle) {
    // All rows share one EXPECT line, so only this name tells which row failed.
    SCOPED_TRACE(f.name);
    Ini ini = ini_parsen(f.text);
    EXPECT_EQ(ini.wert(f.abschnitt, f.key), f.erwartet);
  }
}

// Since 7919 is odd, each run of 256 steps yields every byte value exactly once (13, 252, 235,
// ...). The 4096 bytes therefore include null bytes, line ends and brackets, and are the same on
// each run. Reading them must neither throw nor find an entry.
TEST(Ini, BinaerMuellIstEinfachLeer) {
  std::string muell;
  for (int i = 0; i < 4096; ++i) muell.push_back(static_cast<char>((i * 7919 + 13) % 256));
  IniOrdner o(muell);
  Ini ini = ini_lesen();
  EXPECT_FALSE(ini.wert("server", "port"));
  EXPECT_FALSE(ini.wert("datenbank", "pfad"));
}

TEST(Ini, LangeDateiBisZurGrenzeGelesen) {
  // Read in steps: a value behind many kilobytes of comments counts; what
  // stands behind the first megabyte does not.
  const std::string kommentare = std::string(";") + std::string(9999, 'x') + "\n";
  IniOrdner kurz(kommentare + "[server]\nport = 5011\n");
  EXPECT_EQ(ini_lesen().wert("server", "port"), "5011");
  std::string lang = "[server]\nport = 5012\n";
  while (lang.size() < (1u << 20)) lang += kommentare;
  // The loop stops after 105 comment lines of 10001 bytes each. With the 21 bytes in front,
  // [datenbank] starts at byte 1050126, just behind the limit of 1048576.
  IniOrdner ueber(lang + "[datenbank]\npfad = hinten.db\n");
  const Ini ini = ini_lesen();
  EXPECT_EQ(ini.wert("server", "port"), "5012");
  EXPECT_FALSE(ini.wert("datenbank", "pfad"));
}

TEST(Ini, FehlendeOderUnlesbareDateiIstLeer) {
  IniOrdner o;
  EXPECT_TRUE(ini_lesen().abschnitte.empty());
  // A folder in place of the file cannot be read either.
  fs::create_directory(CONFIG_PATH());
  EXPECT_TRUE(ini_lesen().abschnitte.empty());
}

// Keys are written in the order they are passed, and a blank line closes the section.
TEST(Ini, NeueDateiMitKopfzeile) {
  IniOrdner o;
  ini_schreiben("server", {{"port", "5001"}, {"netzwerk", "nein"}});
  EXPECT_EQ(o.inhalt(), mit_zeilenenden(KOPF + "[server]\nport = 5001\nnetzwerk = nein\n\n"));
}

// Rewriting parses the old file and writes the result anew, so the BOM, comments and the line
// without a separator vanish, and "PFAD :" becomes "pfad =". [Server] is a different section from
// [server] and keeps its port 7000.
TEST(Ini, UmschreibenBehaeltReihenfolgeUndVerliertKommentare) {
  IniOrdner o(
      "\xEF\xBB\xBF; mein Kommentar\r\n"
      "[datenbank]\r\n"
      "PFAD : D:\\daten\\vvz.db\r\n"
      "# noch einer\r\n"
      "[Server]\r\n"
      "port=7000\r\n"
      "[update]\r\n"
      "url = https://x.example/?q=100%\r\n"
      "pruefen = ja\r\n"
      "Müll ohne Gleichheitszeichen\r\n"
      "[server]\r\n"
      "netzwerk = nein\r\n"
      "port = 5001\r\n");
  // A key already there keeps its place and only changes its value, so port stays behind netzwerk;
  // an unknown key is appended to the section.
  ini_schreiben("server", {{"port", "6000"}, {"neu", "x"}});
  EXPECT_EQ(o.inhalt(), mit_zeilenenden(KOPF +
                            "[datenbank]\npfad = D:\\daten\\vvz.db\n\n"
                            "[Server]\nport = 7000\n\n"
                            "[update]\nurl = https://x.example/?q=100%\npruefen = ja\n\n"
                            "[server]\nnetzwerk = nein\nport = 6000\nneu = x\n\n"));
}

TEST(Ini, NeuerAbschnittAmEnde) {
  IniOrdner o("[update]\npruefen = nein\n");
  // The key is passed in capitals on purpose: it is stored in small letters, as keys read from a
  // file are.
  ini_schreiben("datenbank", {{"PFAD", "/srv/vvz.db"}});
  EXPECT_EQ(o.inhalt(), mit_zeilenenden(KOPF + "[update]\npruefen = nein\n\n[datenbank]\npfad = /srv/vvz.db\n\n"));
}

// A nullopt removes the key. A section without keys is not written, and once no section is left
// the file itself goes, instead of staying behind with only its header line.
TEST(Ini, LeererAbschnittVerschwindetLeereDateiAuch) {
  IniOrdner o("[server]\nport = 5001\nnetzwerk = nein\n[datenbank]\npfad = x.db\n");
  ini_schreiben("server", {{"port", std::nullopt}, {"netzwerk", std::nullopt}});
  EXPECT_EQ(o.inhalt(), mit_zeilenenden(KOPF + "[datenbank]\npfad = x.db\n\n"));
  ini_schreiben("datenbank", {{"pfad", std::nullopt}});
  EXPECT_FALSE(o.vorhanden());
}

TEST(Ini, EntfernenOhneDateiLegtKeineAn) {
  IniOrdner o;
  ini_schreiben("server", {{"port", std::nullopt}});
  EXPECT_FALSE(o.vorhanden());
}

// What reading skips is lost on rewriting. That includes pfad = weg.db, a readable line, because
// its section line is not valid UTF-8 and it thus belongs to no section.
TEST(Ini, UnlesbaresWirdBeimUmschreibenNichtMitgenommen) {
  IniOrdner o("[server]\nnetzwerk = n\xE9in\nport = 5001\n[\xFF\xFE]\npfad = weg.db\n");
  ini_schreiben("server", {{"port", "5002"}});
  EXPECT_EQ(o.inhalt(), mit_zeilenenden(KOPF + "[server]\nport = 5002\n\n"));
}

// Written as it stands, the value would be read back as three lines, with a section and a port of
// its own. The refusal must also leave the old file in force.
TEST(Ini, ZeilenumbruchImWertWirdAbgelehnt) {
  IniOrdner o("[server]\nport = 5001\n");
  EXPECT_THROW(ini_schreiben("datenbank", {{"pfad", "x.db\n[server]\nport = 1"}}), std::runtime_error);
  EXPECT_EQ(ini_lesen().wert("server", "port"), "5001");
}

TEST(Ini, SchreibfehlerErreichtDenAufrufer) {
  IniOrdner o;
  fs::create_directory(CONFIG_PATH());
  // An empty folder could be taken away by a plain remove; with a file inside it stays in the way
  // of the settings file.
  datei_schreiben(CONFIG_PATH() + "/inhalt", "x");
  // Caught by hand instead of with EXPECT_THROW because the message counts too: it has to name the
  // path of the file.
  try {
    ini_schreiben("server", {{"port", "5001"}});
    FAIL() << "kein Fehler";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(CONFIG_PATH()), std::string::npos) << e.what();
  }
}

// The settings file on a full disk: the program folder is a small file
// system filled to the last byte (tmpfs in a mount namespace of its own), the
// server form is saved in the running program. The old file stays as it was,
// no temporary file is left behind, and the page names the system's reason.
#ifdef _WIN32
TEST(Ini, VolleFestplatteLaesstDieAlteDateiStehen) {
  GTEST_SKIP() << "ein kleines volles Laufwerk (tmpfs in einem eigenen Namensraum) gibt es nur unter Linux";
}
#else
TEST(Ini, VolleFestplatteLaesstDieAlteDateiStehen) {
  TempOrdner t;
  const std::string db = t / "verzeichnis.db";
  init_db(db);
  {
    // The block closes the connection before the program opens the same database. The user needs
    // admin = 1, since the setup page refuses others with 403.
    auto con = db::Verbindung::oeffnen(db, false);
    con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES ('admin', ?, 1, ?)",
                   {passwort_hash("geheim-1234", "", 1000), now_iso()});
    con.commit();
  }
  const std::string mnt = t / "programm";
  fs::create_directory(mnt);
  const std::string alt = "; Einstellungen von Taverdo\n[server]\nnetzwerk = nein\n\n";
  datei_schreiben(t / "vorlage.ini", alt);
  // Whole megabytes of the program plus two: a program of 5.3 MB gets 7 MB. That leaves between
  // one and two megabytes for the small files, and little for dd to fill.
  const auto groesse = (fs::file_size(TAVERDO_BINARY) / (1 << 20) + 2) << 20;
  // If a step up to the last cp fails, the script ends with 97 and the port never answers. dd is
  // meant to fail when the space runs out, so its result is ignored. The exec replaces the shell,
  // which keeps the process id that the /proc path below relies on.
  const std::string skript = "mount -t tmpfs -o size=" + std::to_string(groesse) + " tmpfs '" + mnt + "' && cp '" +
                             TAVERDO_BINARY + "' '" + mnt + "/taverdo' && : > '" + mnt +
                             "/taverdo.entwicklung' && cp '" + (t / "vorlage.ini") + "' '" + mnt +
                             "/verzeichnis.ini' || exit 97; dd if=/dev/zero of='" + mnt +
                             "/fuell' bs=4096 2>/dev/null; exec '" + mnt + "/taverdo'";
  std::vector<std::string> args;
  if (geteuid() != 0) args.push_back("-r");  // a user namespace of its own lets anybody mount
  args.push_back("-m");
  // Where the root is no mount point of its own (a chroot, some containers),
  // no mount namespace can be made private, and a mount would be seen outside.
  {
    // Tries the same switches with the harmless command true, on a copy, so that args stays fit
    // for the real start.
    std::vector<std::string> probe = args;
    probe.push_back("true");
    if (programm_ausfuehren(probe, {}, {}, {}, "/usr/bin/unshare").status != 0)
      GTEST_SKIP() << "kein privater Mount-Namensraum auf diesem System";
  }
  for (const char* a : {"sh", "-c"}) args.push_back(a);
  args.push_back(skript);
  const int port = freier_port();
  LaufendesProgramm p(args, {{"VVZ_DB", db}, {"VVZ_PORT", std::to_string(port)}, {"VVZ_HOST", "127.0.0.1"}},
                      "/usr/bin/unshare");
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  // The program's folder as the program sees it.
  const std::string innen = "/proc/" + std::to_string(p.pid()) + "/root" + mnt;
  // Outside the namespace mnt is still an empty folder, hence the way through /proc. Checking the
  // content now gives the same comparison after the failed save its meaning.
  ASSERT_EQ(datei_lesen(innen + "/verzeichnis.ini"), alt);

  Browser b(port);
  auto login = b.post("/login", {{"name", "admin"}, {"passwort", "geheim-1234"}, {"weiter", "/"}});
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 302);
  // Both values differ from what is in force, so the form really has something to write.
  auto r = b.post("/einrichtung/server", {{"port", std::to_string(freier_port())}, {"netzwerk", "1"}});
  ASSERT_TRUE(r);
  // The cause in German; the system's words only in the console.
  EXPECT_TRUE(enthaelt(r->body, "Die Einstellung konnte nicht gespeichert werden (das Laufwerk ist voll)."))
      << r->body;
  EXPECT_FALSE(enthaelt(r->body, "No space left on device")) << r->body;
  EXPECT_EQ(datei_lesen(innen + "/verzeichnis.ini"), alt);
  std::vector<std::string> dateien;
  for (const auto& e : fs::directory_iterator(innen)) dateien.push_back(e.path().filename().string());
  // directory_iterator promises no order. The comparison with the full list finds a leftover
  // temporary file whatever its name; fuell is the file dd wrote.
  std::sort(dateien.begin(), dateien.end());
  EXPECT_EQ(dateien, (std::vector<std::string>{"fuell", "taverdo", "taverdo.entwicklung", "verzeichnis.ini"}));
}
#endif
