// Installing an update into a copy of the real program that runs in a
// folder of its own: a download that fails its checks changes nothing, a
// good one is exchanged with a database backup and the program restarts
// into it; the next start tidies the program files up. Failures before
// anything is written are shown on the in-process server.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>

#include "common/krypto.h"
#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "server/db.h"
#include "server/pfade.h"
#include "test_update_hilfe.h"
#include "update/installation.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::update;
namespace fs = std::filesystem;

namespace {

// A file beside the program that the exchange uses: "taverdo.alt" for the
// program "taverdo", "taverdo.alt.exe" for "taverdo.exe".
std::string nebendatei(const std::string& art) {
  const auto programm = plattform::pfad(PROGRAMMNAME);
  return plattform::pfadtext(programm.stem()) + "." + art + plattform::pfadtext(programm.extension());
}


std::string ini_fuer(const Webseite& web, int port) {
  return update_ini(web.url("/info.json")) + "[server]\nport = " + std::to_string(port) +
         "\nnetzwerk = nein\n";
}

std::string fehler(const std::string& text) { return "<div class=\"err\">" + text + "</div>"; }

std::string grossbuchstaben(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A package as the maker publishes it, built by the program's own command
// from the given program file.
std::string paket_von(const TempOrdner& tmp, const std::string& programm_inhalt) {
  const std::string datei = tmp / "Taverdo.exe";
  datei_schreiben(datei, programm_inhalt);
  // Packing the whole program file takes a while on a busy machine; the
  // limit only guards against a hang.
  auto e = programm_ausfuehren({"--update-paket", datei}, saubere_umgebung(), "", "", TAVERDO_BINARY, 240);
  if (e.status != 0)
    throw std::runtime_error("--update-paket (Status " + std::to_string(e.status) + "): " + e.fehler);
  return datei_lesen(tmp / "update/Taverdo-1.3.1.zip");
}

// The program as version 1.3.2: the same file with its version text (a
// text "1.3.1" standing on its own; a debug build may hold copies) replaced.
std::string als_version_1_3_2(std::string programm) {
  const std::string alt("\0" "1.3.1\0", 7), neu("\0" "1.3.2\0", 7);
  size_t ersetzt = 0;
  for (auto p = programm.find(alt); p != std::string::npos; p = programm.find(alt, p + alt.size())) {
    programm.replace(p, alt.size(), neu);
    ++ersetzt;
  }
  if (ersetzt == 0) throw std::runtime_error("Versionstext nicht gefunden");
  return programm;
}

}  // namespace

// A download whose checksum does not match changes nothing: no file
// beside the program, no backup, the program keeps running.
TEST(UpdateInstallation, FalschePruefsummeAendertNichts) {
  Webseite web;
  // The program itself as the download: it would pass every other check.
  web.setzen("/Taverdo.zip", {datei_lesen(TAVERDO_BINARY)});
  web.setzen("/info.json", {info_json("1.3.2", web.url("/Taverdo.zip"), FALSCHE_SUMME), "application/json"});
  int port = freier_port();
  Installation inst(ini_fuer(web, port));
  LaufendesProgramm p({}, saubere_umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  Nachfolger nachfolger(p);
  auto b = anmelden(port);
  const auto vorher = inst.inhalt();

  auto r = b.post("/einrichtung/update", {{"aktion", "installieren"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(
      im_body(r, fehler("Update nicht möglich: Die Prüfsumme der heruntergeladenen Datei stimmt nicht – "
                        "Update abgebrochen.")))
      << r->body;
  EXPECT_EQ(web.anfragen(), 2);
  EXPECT_EQ(inst.inhalt(), vorher);
  // A restart would have started the successor before answering.
  EXPECT_FALSE(nachfolger.suchen()) << "kein Neustart";
  EXPECT_TRUE(p.laeuft());
  EXPECT_TRUE(status_abwarten(port, WARTEFRIST)) << p.ausgabe();
}

// The whole installation: download, checksum, unpacking, database backup,
// exchange, restart into the new file, and the tidy-up of that start.
TEST(UpdateInstallation, InstallationUndNeustart) {
  Webseite web;
  TempOrdner bau;
  const std::string alt_inhalt = datei_lesen(TAVERDO_BINARY);
  const std::string neu_inhalt = als_version_1_3_2(alt_inhalt);
  const std::string paket = paket_von(bau, neu_inhalt);
  web.setzen("/Taverdo-1.3.2.zip", {paket});
  // The maker may write the checksum in capitals.
  web.setzen("/info.json", {info_json("1.3.2", web.url("/Taverdo-1.3.2.zip"), grossbuchstaben(sha256_hex(paket)),
                                      "Schneller"),
                            "application/json"});
  int port = freier_port();
  Installation inst(ini_fuer(web, port));
  LaufendesProgramm alt({}, saubere_umgebung(), inst.programm());
  ASSERT_TRUE(alt.warten_auf_port(port)) << alt.ausgabe();
  Nachfolger neu(alt);
  auto b = anmelden(port);

  auto r = b.post("/einrichtung/update", {{"aktion", "installieren"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string adresse = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Update wird installiert</h1>")) << r->body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r->body, m,
      std::regex("<p>Version 1\\.3\\.2 installiert, Datenbank gesichert unter „(" +
                 als_muster(plattformpfad(inst.ordner() + "/sicherung/")) + "verzeichnis_vor_update_1\\.3\\.1_"
                 "\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.db)“\\.</p>")))
      << r->body;
  const std::string sicherung = m[1];
  EXPECT_TRUE(im_body(r, "data-neu=\"" + adresse + "\" data-ziel=\"1.3.2\""));
  EXPECT_TRUE(im_body(r, "<li>✅ Version 1.3.2 heruntergeladen und Prüfsumme kontrolliert</li>"));
  EXPECT_TRUE(im_body(r, "Programm manuell starten: <b>" + inst.programm() + "</b>"));

  EXPECT_EQ(alt.warten(), 0) << alt.ausgabe();
  ASSERT_TRUE(neu.finden()) << alt.ausgabe();
  auto status = status_abwarten(port, WARTEFRIST);
  ASSERT_TRUE(status) << alt.ausgabe();
  EXPECT_EQ((*status)->body, "{\"version\": \"1.3.2\"}");
  const auto neu_args = prozess_bild(neu.pid()).argumente;
  ASSERT_FALSE(neu_args.empty());
  EXPECT_EQ(neu_args[0], inst.programm());

  // The program file holds the new version, the old one is kept as the way
  // back; nothing else is left of the exchange.
  EXPECT_EQ(sha256_hex(datei_lesen(inst.programm())), sha256_hex(neu_inhalt));
  EXPECT_EQ(sha256_hex(datei_lesen(inst / nebendatei("vorher"))), sha256_hex(alt_inhalt));
  EXPECT_FALSE(fs::exists(inst / nebendatei("alt")));
  EXPECT_FALSE(fs::exists(inst / nebendatei("neu")));
  std::vector<std::string> sicherungen;
  // Beside it the daily backup that the start of the old version made.
  for (const auto& e : fs::directory_iterator(inst / "sicherung"))
    if (e.path().filename().string().rfind("verzeichnis_vor_update_", 0) == 0)
      sicherungen.push_back(plattform::pfadtext(e.path()));
  EXPECT_EQ(sicherungen, std::vector<std::string>{sicherung});
  auto con = db::Verbindung::oeffnen_lesend(sicherung);
  auto admin = con.eine("SELECT admin FROM benutzer WHERE name = ?", {ADMIN});
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->zahl("admin"), 1);
  // Like every backup, without the session key.
  EXPECT_FALSE(con.eine("SELECT 1 FROM einstellung WHERE schluessel = 'secret_key'"));

  // The new program serves the same database.
  anmelden(port);
}

// A successor that cannot listen on the port of its answer to the old
// program ends at once and says why: the old program would otherwise wait
// its whole time for an answer that cannot come.
TEST(UpdateInstallation, NachfolgerOhneMeldeportEndetSofort) {
  Webseite belegt;  // listens on the port the successor is given
  const std::string adresse = belegt.url("");
  const std::string port = adresse.substr(adresse.rfind(':') + 1);
  Installation inst("[server]\nport = " + std::to_string(freier_port()) + "\nnetzwerk = nein\n");
  // The old program is this test process, which runs on.
  auto e =
      programm_ausfuehren({"--warte-auf=" + std::to_string(plattform::prozess_id()), "--startprobe=" + port},
                          saubere_umgebung(), "", "", inst.programm(), 60);
  EXPECT_EQ(e.status, 1) << e.aus << e.fehler;
  EXPECT_NE(e.fehler.find("WARNUNG: Port " + port + " für die Startmeldung ist belegt."), std::string::npos)
      << e.fehler;
}

// After an update the old program decides when its successor takes over:
// the successor waits for it longer than a plain restart would (20 s for
// the process, then 30 s for the port), so an old program that hears the
// answer late on a busy machine still hands over. Given up earlier, the
// successor would find the old program on the port, end, and the old one
// would put its own file back.
TEST(UpdateInstallation, NachfolgerWartetAufDasAlteProgramm) {
  const int port = freier_port(), meldeport = freier_port();
  Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  LaufendesProgramm alt({}, saubere_umgebung(), inst.programm());
  ASSERT_TRUE(alt.warten_auf_port(port)) << alt.ausgabe();
  LaufendesProgramm neu(
      {"--warte-auf=" + std::to_string(alt.pid()), "--startprobe=" + std::to_string(meldeport)},
      saubere_umgebung(), inst.programm());
  ASSERT_TRUE(neu.warten_auf_port(meldeport)) << neu.ausgabe();

  // The old program stays well beyond a plain restart's waits.
  const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(20 + 30 + 10);
  while (std::chrono::steady_clock::now() < bis)
    ASSERT_EQ(neu.warten(1), -1) << "der Nachfolger hat nicht auf das alte Programm gewartet\n"
                                 << neu.ausgabe();
  alt.stop();
  auto status = status_abwarten(port, WARTEFRIST);
  ASSERT_TRUE(status) << neu.ausgabe();
  EXPECT_EQ((*status)->body, "{\"version\": \"1.3.1\"}");
  EXPECT_EQ(neu.warten(0), -1) << neu.ausgabe();
}

// A package whose program file passes every check but does not run: the
// old program serves on meanwhile and afterwards, its file is put back, the
// database backup stays, and the update card names the failure.
TEST(UpdateInstallation, NeueVersionStartetNicht) {
#ifdef _WIN32
  GTEST_SKIP() << "die Fälle sind Programmdateien von Linux (ELF ohne Inhalt, /bin/false)";
#endif
  struct Fall {
    const char* name;
    std::string programm;
    std::string grund;
  };
  const std::vector<Fall> faelle = {
      {"kein lauffähiges Programm", std::string("\x7f" "ELF") + std::string(4000, '\x01'), "Exec format error"},
      {"beendet sich sofort", datei_lesen("/bin/false"), "sie hat sich gleich wieder beendet"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Webseite web;
    TempOrdner bau;
    const std::string paket = paket_von(bau, f.programm);
    web.setzen("/Taverdo-1.3.2.zip", {paket});
    web.setzen("/info.json", {info_json("1.3.2", web.url("/Taverdo-1.3.2.zip"), sha256_hex(paket)), "application/json"});
    int port = freier_port();
    Installation inst(ini_fuer(web, port));
    const std::string alt_inhalt = datei_lesen(inst.programm());
    LaufendesProgramm alt({}, saubere_umgebung(), inst.programm());
    ASSERT_TRUE(alt.warten_auf_port(port)) << alt.ausgabe();
    auto b = anmelden(port);

    auto r = b.post("/einrichtung/update", {{"aktion", "installieren"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const std::string anfang = "<div class=\"err\">Update nicht möglich: Die neue Version 1.3.2 ist nicht gestartet (";
    const std::string ende =
        "). Die bisherige Programmdatei ist wiederhergestellt und läuft weiter; die Datenbanksicherung bleibt.</div>";
    auto a = r->body.find(anfang);
    ASSERT_NE(a, std::string::npos) << r->body;
    const std::string grund = r->body.substr(a + anfang.size(), r->body.find(ende, a) - a - anfang.size());
    EXPECT_NE(grund.find(f.grund), std::string::npos) << grund;

    EXPECT_EQ(sha256_hex(datei_lesen(inst.programm())), sha256_hex(alt_inhalt));
    EXPECT_FALSE(fs::exists(inst / nebendatei("alt")));
    EXPECT_FALSE(fs::exists(inst / nebendatei("neu")));
    // Beside it the daily backup that the start made.
    size_t sicherungen = 0;
    for (const auto& e : fs::directory_iterator(inst / "sicherung"))
      sicherungen += e.path().filename().string().rfind("verzeichnis_vor_update_", 0) == 0;
    EXPECT_EQ(sicherungen, 1u);
    // The old program never stopped: same process, same version, same session.
    EXPECT_EQ(alt.warten(2), -1) << alt.ausgabe();
    auto status = status_abwarten(port, WARTEFRIST);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)->body, "{\"version\": \"1.3.1\"}");
    auto seite = b.get("/einrichtung");
    ASSERT_TRUE(seite);
    EXPECT_TRUE(im_body(seite, "<p class=\"err\">Letzte Installation fehlgeschlagen: Die neue Version 1.3.2 ist "
                               "nicht gestartet ("))
        << seite->body;
  }
}

// A database backup that cannot be made ends the installation before the
// exchange: the program file stays as it was and the program keeps running
// without a restart.
TEST(UpdateInstallation, OhneSicherungKeinAustausch) {
  Webseite web;
  TempOrdner bau;
  const std::string alt_inhalt = datei_lesen(TAVERDO_BINARY);
  const std::string paket = paket_von(bau, alt_inhalt + "\nNEUE VERSION 1.3.2\n");
  web.setzen("/Taverdo-1.3.2.zip", {paket});
  web.setzen("/info.json",
             {info_json("1.3.2", web.url("/Taverdo-1.3.2.zip"), sha256_hex(paket)), "application/json"});
  int port = freier_port();
  Installation inst(ini_fuer(web, port));
  // A file where the backup folder belongs: no folder can be made there.
  datei_schreiben(inst / "sicherung", "keine Sicherung");
  LaufendesProgramm p({}, saubere_umgebung(), inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  Nachfolger nachfolger(p);
  auto b = anmelden(port);

  auto r = b.post("/einrichtung/update", {{"aktion", "installieren"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(
      im_body(r, fehler("Update nicht möglich: Der Ordner „" + inst / "sicherung" +
                        "“ lässt sich nicht anlegen: ein Teil des Pfads ist eine Datei, kein Ordner")))
      << r->body;
  EXPECT_FALSE(im_body(r, "neustart-titel"));
  EXPECT_FALSE(nachfolger.suchen()) << "kein Neustart";
  EXPECT_EQ(sha256_hex(datei_lesen(inst.programm())), sha256_hex(alt_inhalt));
  EXPECT_FALSE(fs::exists(inst / nebendatei("alt")));
  EXPECT_EQ(datei_lesen(inst / "sicherung"), "keine Sicherung");
  EXPECT_TRUE(p.laeuft());
  EXPECT_TRUE(status_abwarten(port, WARTEFRIST)) << p.ausgabe();
}

// Every start of the delivered program turns ".alt" into ".vorher" and
// removes a leftover ".neu"; a development build leaves them alone.
TEST(UpdateInstallation, AufraeumenBeimStart) {
  for (bool entwicklung : {false, true}) {
    SCOPED_TRACE(entwicklung ? "Entwicklungsversion" : "ausgeliefert");
    int port = freier_port();
    Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
    datei_schreiben(inst / nebendatei("alt"), "ALT");
    datei_schreiben(inst / nebendatei("neu"), "NEU");
    datei_schreiben(inst / nebendatei("vorher"), "ÄLTER");
    if (entwicklung) datei_schreiben(inst / "taverdo.entwicklung", "");
    LaufendesProgramm p({}, saubere_umgebung(), inst.programm());
    ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
    if (entwicklung) {
      EXPECT_EQ(datei_lesen(inst / nebendatei("alt")), "ALT");
      EXPECT_EQ(datei_lesen(inst / nebendatei("neu")), "NEU");
      EXPECT_EQ(datei_lesen(inst / nebendatei("vorher")), "ÄLTER");
    } else {
      EXPECT_EQ(datei_lesen(inst / nebendatei("vorher")), "ALT");
      EXPECT_FALSE(fs::exists(inst / nebendatei("alt")));
      EXPECT_FALSE(fs::exists(inst / nebendatei("neu")));
    }
    EXPECT_EQ(sha256_hex(datei_lesen(inst.programm())), sha256_hex(datei_lesen(TAVERDO_BINARY)));
  }
}

// Refusals before anything is written, on the in-process server: the
// development build, a failed download, a download that is too large, a
// file that is no program. The program folder stays as it was.
TEST(UpdateInstallationAbgelehnt, MeldungenOhneAenderung) {
  TestServer server;
  Webseite web;
  datei_schreiben(CONFIG_PATH(), update_ini(web.url("/info.json")));
  auto b = server.angemeldet();
  struct Fall {
    const char* name;
    Antwort download;
    std::string text;
    bool entwicklung = false;
  };
  Antwort riesig{"PK"};
  riesig.behauptet = 314572801;
  const std::vector<Fall> faelle = {
      {"Entwicklungsversion",
       {"egal"},
       "Das automatische Update funktioniert nur mit der exe, nicht mit einer Entwicklungsversion.",
       true},
      {"Download fehlt",
       {"", "text/html", 404},
       "Download fehlgeschlagen (HTTP-Status 404). Internetverbindung des Servers prüfen."},
      {"Download zu groß", riesig,
       "Download fehlgeschlagen (Datei zu groß). Internetverbindung des Servers prüfen."},
      {"kein Programm",
       {"<html>Wartung</html>"},
       "Die heruntergeladene Datei ist kein Windows-Programm – Update abgebrochen."},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    web.setzen("/Taverdo.zip", f.download);
    web.setzen("/info.json", {info_json("1.4.0", web.url("/Taverdo.zip"), sha256_hex(f.download.body)),
                              "application/json"});
    const std::string marker = BASE_DIR() + "/taverdo.entwicklung";
    if (f.entwicklung) datei_schreiben(marker, "");
    std::vector<std::string> vorher;
    for (const auto& e : fs::directory_iterator(BASE_DIR())) vorher.push_back(e.path().string());

    auto r = b.post("/einrichtung/update", {{"aktion", "installieren"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, fehler("Update nicht möglich: " + f.text))) << r->body;
    std::vector<std::string> nachher;
    for (const auto& e : fs::directory_iterator(BASE_DIR())) nachher.push_back(e.path().string());
    EXPECT_EQ(nachher, vorher);
    if (f.entwicklung) {
      // The card offers no installation either.
      EXPECT_TRUE(im_body(b.get("/einrichtung"),
                          "<p class=\"muted\">Automatisches Update nur mit der exe möglich.</p>"));
      fs::remove(marker);
    }
  }
  // No newer version: nothing is downloaded.
  web.setzen("/info.json", {info_json("1.3.1", web.url("/Taverdo.zip"), FALSCHE_SUMME), "application/json"});
  int anfragen = web.anfragen();
  auto r = b.post("/einrichtung/update", {{"aktion", "installieren"}});
  EXPECT_TRUE(im_body(r, fehler("Kein Update verfügbar.")));
  EXPECT_EQ(web.anfragen(), anfragen + 1);
}

// The signature rule: only a validly signed program demands the same
// certificate of the new file.
TEST(UpdateSignatur, Vergleich) {
  struct Fall {
    Signatur laufend, neu;
    bool passt;
  };
  const std::vector<Fall> faelle = {
      {{"NotSigned", ""}, {"NotSigned", ""}, true},         {{"HashMismatch", "AB"}, {"NotSigned", ""}, true},
      {{"Valid", "AB12"}, {"Valid", "AB12"}, true},         {{"Valid", "AB12"}, {"Valid", "ab12"}, true},
      {{"Valid", "AB12"}, {"Valid", "CD34"}, false},        {{"Valid", "AB12"}, {"NotSigned", ""}, false},
      {{"Valid", "AB12"}, {"HashMismatch", "AB12"}, false}, {{"Valid", ""}, {"Valid", ""}, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.laufend.status + "/" + f.laufend.fingerabdruck + " gegen " + f.neu.status + "/" +
                 f.neu.fingerabdruck);
    EXPECT_EQ(signatur_passt(f.laufend, f.neu), f.passt);
  }
}
