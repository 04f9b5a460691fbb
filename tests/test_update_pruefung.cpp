// The update check over HTTP as an administrator uses it: the button on the
// setup page, the card, the notice in the page header, the limits of the
// fetch, a check that is switched off, and checks running while pages are
// read.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hilfe/testserver.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "test_update_hilfe.h"
#include "update/abruf.h"
#include "update/update.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::update;

namespace {

const std::string SUMME(64, 'b');

const std::string HINWEIS_KOPF_1_4 =
    "<div class=\"card ok noprint\">Version 1.4.0 ist verfügbar. <a href=\"/einrichtung#update\">Jetzt "
    "aktualisieren →</a></div>";

// The program with its update address on the web site of the test.
struct Aufbau {
  explicit Aufbau(const std::string& ini_mehr = {}) {
    datei_schreiben(CONFIG_PATH(), update_ini(web.url("/info.json"), ini_mehr));
  }
  // The version found is state of this process: left behind, its notice
  // would head the pages of the tests that follow in the same process (all
  // of them, where the tests run in one process as under wine). A check
  // that finds the running version clears it.
  ~Aufbau() {
    try {
      info(APP_VERSION);
      datei_schreiben(CONFIG_PATH(), update_ini(web.url("/info.json")));
      taverdo::update_pruefen();
    } catch (...) {
      // A destructor must not throw.
    }
  }
  Aufbau(const Aufbau&) = delete;
  Aufbau& operator=(const Aufbau&) = delete;
  void info(const std::string& version, const std::string& hinweis = {}) {
    web.setzen("/info.json",
               {info_json(version, web.url("/Taverdo.zip"), SUMME, hinweis), "application/json"});
  }
  TestServer server;
  Webseite web;
};

// The button "Jetzt nach Updates suchen".
httplib::Result suchen(Browser& b) { return b.post("/einrichtung/update", {}); }

std::string meldung(const std::string& text) { return "<div class=\"card ok\">" + text + "</div>"; }
std::string fehler(const std::string& text) { return "<div class=\"err\">" + text + "</div>"; }

}  // namespace

// No newer version: the page says so, the card shows the time of the
// check, and no page carries a notice. The request names the program.
TEST(UpdatePruefung, KeineNeuereVersion) {
  Aufbau a;
  a.info("1.3.1");
  auto b = a.server.angemeldet();
  auto r = suchen(b);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, meldung("Das Programm ist aktuell (Version 1.3.1)."))) << r->body;
  EXPECT_TRUE(im_body(r, "<p>Installierte Version: <b>1.3.1</b> · zuletzt geprüft "));
  EXPECT_FALSE(im_body(r, "ist verfügbar"));
  EXPECT_FALSE(im_body(r, "Jetzt aktualisieren"));
  EXPECT_EQ(a.web.anfragen(), 1);
  EXPECT_EQ(a.web.letzter_agent(), "Taverdo/1.3.1");
  EXPECT_FALSE(im_body(b.get("/"), "ist verfügbar"));
}

// A newer version, as JSON or as text lines in a web page (behind a
// redirect): the message, the card with version, note and install button,
// and the notice on every page for administrators, not for other users.
TEST(UpdatePruefung, NeuereVersionImKopfFuerAdministratoren) {
  struct Fall {
    const char* name;
    std::string pfad;
  };
  for (const Fall& f : {Fall{"JSON", "/info.json"}, Fall{"Webseite hinter Weiterleitung", "/weiter"}}) {
    SCOPED_TRACE(f.name);
    Aufbau a;
    datei_schreiben(CONFIG_PATH(), update_ini(a.web.url(f.pfad)));
    a.info("1.4.0", "Neue Auswertung &amp; schneller");
    a.web.setzen("/weiter", {"", "text/html", 302, "/seite.html"});
    a.web.setzen("/seite.html",
                 {"<html><body><h1>Taverdo</h1><p>Version 1.3.0 war gestern.</p><code>version: 1.4.0<br>"
                  "url: " +
                      a.web.url("/Taverdo.zip") + "<br>sha256: " + SUMME +
                      "<br>hinweis: Neue Auswertung &amp;amp; schneller</code></body></html>",
                  "text/html"});
    auto admin = a.server.angemeldet();
    auto benutzer = a.server.angemeldet("maria", "geheim123", false);

    auto r = suchen(admin);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, meldung("Neue Version verfügbar."))) << r->body;
    EXPECT_TRUE(
        im_body(r,
                "<div class=\"card ok\"><b>Version 1.4.0 ist verfügbar.</b><br>Neue Auswertung &amp;amp; "
                "schneller</div>"))
        << r->body;
    EXPECT_TRUE(im_body(r,
                        "<input type=\"hidden\" name=\"aktion\" value=\"installieren\">\n<button "
                        "type=\"submit\">Jetzt aktualisieren</button>"));
    EXPECT_TRUE(
        im_body(r,
                "return confirm('Jetzt aktualisieren? Die Datenbank wird vorher gesichert, das Programm "
                "startet danach neu (bis zu einer Minute).')"));

    for (const char* seite : {"/", "/einrichtung", "/passwort"}) {
      SCOPED_TRACE(seite);
      EXPECT_TRUE(im_body(admin.get(seite), HINWEIS_KOPF_1_4));
      EXPECT_FALSE(im_body(benutzer.get(seite), "ist verfügbar"));
    }
    // Other users may not check at all; the web site hears nothing.
    int vorher = a.web.anfragen();
    r = suchen(benutzer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(a.web.anfragen(), vorher);
  }
}

// A failed check replaces the earlier result: the notice is gone, the card
// names the error; the page header never shows it.
TEST(UpdatePruefung, FehlgeschlageneWeitereSucheLoeschtDenHinweis) {
  Aufbau a;
  a.info("1.4.0");
  auto b = a.server.angemeldet();
  ASSERT_TRUE(im_body(suchen(b), HINWEIS_KOPF_1_4));

  const std::string unvollstaendig =
      "Update-Angaben auf der Seite sind unvollständig oder ungültig (version, url, sha256 prüfen)";
  struct Fall {
    const char* name;
    Antwort antwort;
    std::string text;
  };
  const std::vector<Fall> faelle = {
      {"ohne Prüfsumme",
       {"{\"version\": \"1.5.0\", \"url\": \"" + a.web.url("/x.zip") + "\"}"},
       unvollstaendig},
      {"Download von fremdem Host",
       {info_json("1.5.0", "https://example.com/Taverdo.zip", SUMME), "application/json"},
       unvollstaendig},
      {"Seite ohne Angaben", {"<html><body>Wartung</body></html>", "text/html"}, unvollstaendig},
      {"Seite fehlt", {"", "text/html", 404}, "HTTP-Status 404"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    a.web.setzen("/info.json", f.antwort);
    auto r = suchen(b);
    ASSERT_TRUE(r);
    EXPECT_TRUE(im_body(r, fehler("Update-Prüfung fehlgeschlagen: " + f.text))) << r->body;
    EXPECT_TRUE(im_body(r, "<p class=\"muted\">Letzte Prüfung fehlgeschlagen: " + f.text + "</p>"));
    EXPECT_FALSE(im_body(r, "ist verfügbar"));
    EXPECT_FALSE(im_body(b.get("/"), "ist verfügbar"));
  }

  // An update address with plain HTTP elsewhere is refused before any
  // request leaves the program.
  datei_schreiben(CONFIG_PATH(), update_ini("http://www.taverdo.at/update/"));
  auto r = suchen(b);
  EXPECT_TRUE(im_body(r, fehler("Update-Prüfung fehlgeschlagen: unzulässige Update-Adresse"))) << r->body;
}

// [update] pruefen = nein: the card says so and offers nothing; a search
// or an installation asks nobody and leaves the state of the last check as
// it was.
TEST(UpdatePruefung, AbgeschalteteSuche) {
  Aufbau a;
  a.info("1.4.0");
  auto b = a.server.angemeldet();
  ASSERT_TRUE(im_body(suchen(b), meldung("Neue Version verfügbar.")));
  ASSERT_EQ(a.web.anfragen(), 1);
  auto stand_zeile = [&] {
    auto r = b.get("/einrichtung");
    std::string body = r ? r->body : "";
    auto anfang = body.find("<p>Installierte Version:");
    return anfang == std::string::npos ? "" : body.substr(anfang, body.find("</p>", anfang) - anfang);
  };
  const std::string zeile_vorher = stand_zeile();
  ASSERT_NE(zeile_vorher.find(" · zuletzt geprüft "), std::string::npos) << zeile_vorher;

  datei_schreiben(CONFIG_PATH(), update_ini(a.web.url("/info.json"), "pruefen = NEIN \n"));
  a.info("1.5.0");
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  std::string karte = r->body.substr(r->body.find("<div class=\"card\" id=\"update\">"));
  karte = karte.substr(0, karte.find("</div>") + 6);
  // Empty lines left by the template's sections do not count.
  for (size_t p; (p = karte.find("\n\n")) != std::string::npos;) karte.erase(p, 1);
  EXPECT_EQ(karte,
            "<div class=\"card\" id=\"update\">\n<h2>Programm-Update</h2>\n" + zeile_vorher +
                "</p>\n<p class=\"muted\">Die Update-Prüfung ist in verzeichnis.ini abgeschaltet ([update] "
                "pruefen = nein).</p>\n</div>");

  for (const char* aktion : {"", "installieren"}) {
    SCOPED_TRACE(aktion);
    r = b.post("/einrichtung/update", {{"aktion", aktion}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_TRUE(im_body(r, fehler("Kein Update verfügbar."))) << r->body;
  EXPECT_EQ(a.web.anfragen(), 1);
  EXPECT_EQ(stand_zeile(), zeile_vorher);
  EXPECT_TRUE(im_body(b.get("/"), HINWEIS_KOPF_1_4));

  // Any other value switches it on again.
  datei_schreiben(CONFIG_PATH(), update_ini(a.web.url("/info.json"), "pruefen = aus\n"));
  EXPECT_TRUE(im_body(suchen(b), "Version 1.5.0 ist verfügbar."));
  EXPECT_EQ(a.web.anfragen(), 2);
}

// The update information may have 2 MiB; one byte more is refused.
TEST(UpdatePruefung, HoechstensZweiMiB) {
  Aufbau a;
  auto b = a.server.angemeldet();
  const std::string json = info_json("1.4.0", a.web.url("/Taverdo.zip"), SUMME);
  const std::string genau = json + std::string(2097152 - json.size(), ' ');
  for (bool mit_laenge : {true, false}) {
    SCOPED_TRACE(mit_laenge ? "mit Content-Length" : "ohne Content-Length");
    Antwort ok{genau, "application/json"};
    ok.ohne_laenge = !mit_laenge;
    a.web.setzen("/info.json", ok);
    EXPECT_TRUE(im_body(suchen(b), meldung("Neue Version verfügbar.")));

    Antwort zu_gross{genau + " ", "application/json"};
    zu_gross.ohne_laenge = !mit_laenge;
    a.web.setzen("/info.json", zu_gross);
    auto r = suchen(b);
    EXPECT_TRUE(im_body(r, fehler("Update-Prüfung fehlgeschlagen: Datei zu groß"))) << (r ? r->body : "");
  }
}

// The fetch itself: the byte limit while the body arrives and by the
// announced length, the time-out, an error status.
TEST(UpdateAbruf, GrenzeZeitlimitUndStatus) {
  Webseite web;
  web.setzen("/1000", {std::string(1000, 'x')});
  Antwort gestueckelt{std::string(1001, 'y')};
  gestueckelt.ohne_laenge = true;
  web.setzen("/1001", gestueckelt);
  Antwort behauptet{"klein"};
  behauptet.behauptet = 314572801;
  web.setzen("/behauptet", behauptet);
  Antwort haengt;
  haengt.haengen = true;
  web.setzen("/haengt", haengt);

  EXPECT_EQ(holen(web.url("/1000"), 1000, web.url("/")), std::string(1000, 'x'));
  auto fehlertext = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const AbrufFehler& e) {
      return std::string(e.what());
    }
    return std::string("kein Fehler");
  };
  EXPECT_EQ(fehlertext([&] { holen(web.url("/1001"), 1000, web.url("/")); }), "Datei zu groß");
  EXPECT_EQ(holen(web.url("/1001"), 1001, web.url("/")), std::string(1001, 'y'));
  EXPECT_EQ(fehlertext([&] { holen(web.url("/behauptet"), 314572800, web.url("/")); }), "Datei zu groß");
  EXPECT_EQ(fehlertext([&] { holen(web.url("/fehlt"), 1000, web.url("/")); }), "HTTP-Status 404");
  EXPECT_EQ(
      fehlertext([&] { holen(web.url("/haengt"), 1000, web.url("/"), std::chrono::milliseconds(300)); }),
      "Lesefehler oder Zeitüberschreitung");
  int port = freier_port();
  EXPECT_EQ(
      fehlertext([&] { holen("http://127.0.0.1:" + std::to_string(port) + "/", 1000, "http://127.0.0.1/"); }),
      "Verbindung fehlgeschlagen");
}

// Checks replace the state while other requests read pages: every page
// shows one check's result as a whole (the notice of 1.4.0, or none after
// a failed check), never a mix.
TEST(UpdatePruefung, PruefungenWaehrendSeitenGelesenWerden) {
  Aufbau a;
  a.info("1.4.0");
  auto admin = a.server.angemeldet();
  std::atomic<bool> fehler_gesehen{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      Browser b(a.server.port());
      b.cookies = admin.cookies;
      for (int i = 0; i < 15; ++i) {
        if ((i + t) % 2)
          a.info("1.4.0");
        else
          a.web.setzen("/info.json", {"kaputt", "text/html"});
        auto r = suchen(b);
        if (!r || r->status != 200) fehler_gesehen = true;
      }
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      Browser b(a.server.port());
      b.cookies = admin.cookies;
      for (int i = 0; i < 20; ++i) {
        auto r = b.get("/");
        if (!r || r->status != 200) fehler_gesehen = true;
        bool hinweis = im_body(r, "ist verfügbar");
        if (hinweis && !im_body(r, HINWEIS_KOPF_1_4)) fehler_gesehen = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(fehler_gesehen);
}
