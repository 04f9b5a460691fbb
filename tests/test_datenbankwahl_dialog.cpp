// The file dialog over real HTTP: which dialog opens where, the way back to
// the setup page, who may open it, and one dialog at a time. A stand-in
// takes the place of the server's desktop; the native dialog of this build
// is tested as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "hilfe/sql_beobachter.h"
#include "hilfe/sockel.h"
#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "setup/dateidialog.h"
#include "test_einrichtung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;
namespace fs = std::filesystem;

namespace {

const char* NUR_AM_SERVER = "Der Dateidialog ist nur direkt am Server verfügbar. Bitte den Pfad eintippen.";

// Stands in for the desktop for the lifetime of the object: records every
// dialog and answers with what the test says.
class Schreibtisch {
 public:
  explicit Schreibtisch(std::function<std::optional<std::string>(const plattform::DateiDialog&)> antwort)
      : antwort_(std::move(antwort)) {
    vorher_ = dialog_anzeige_setzen([this](const plattform::DateiDialog& d) {
      {
        std::lock_guard<std::mutex> l(m_);
        dialoge_.push_back(d);
      }
      return antwort_(d);
    });
  }
  ~Schreibtisch() { dialog_anzeige_setzen(vorher_); }
  Schreibtisch(const Schreibtisch&) = delete;
  Schreibtisch& operator=(const Schreibtisch&) = delete;

  std::vector<plattform::DateiDialog> dialoge() {
    std::lock_guard<std::mutex> l(m_);
    return dialoge_;
  }

 private:
  std::function<std::optional<std::string>(const plattform::DateiDialog&)> antwort_;
  DialogAnzeige vorher_;
  std::mutex m_;
  std::vector<plattform::DateiDialog> dialoge_;
};

httplib::Result dialog(Browser& b, const std::string& art, const std::string& pfad) {
  return b.post("/einrichtung/dialog", {{"art", art}, {"pfad", pfad}});
}

// The redirect target as the client reads it (httplib decodes it).
std::string ort(const httplib::Result& r) { return r ? r->get_header_value("Location") : std::string(); }

// Percent-encoding of a form value.
std::string kodiert(const std::string& s) {
  static const char* Z = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r.push_back(static_cast<char>(c));
    } else {
      r += '%';
      r += Z[c >> 4];
      r += Z[c & 15];
    }
  }
  return r;
}

// The dialog request on a socket of its own, for the Location header
// exactly as the server sends it.
std::string roher_ort(const Browser& b, const std::string& art, const std::string& pfad) {
  const std::string body = "art=" + kodiert(art) + "&pfad=" + kodiert(pfad);
  const std::string host = "127.0.0.1:" + std::to_string(b.port);
  std::string anfrage = "POST /einrichtung/dialog HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                        "\r\nCookie: " + cookie_kopf(b) +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  socket_t fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in an{};
  an.sin_family = AF_INET;
  an.sin_port = htons(static_cast<uint16_t>(b.port));
  an.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string antwort;
  if (connect(fd, reinterpret_cast<sockaddr*>(&an), sizeof an) == 0 &&
      send(fd, anfrage.data(), anfrage.size(), OHNE_SIGPIPE) == static_cast<ssize_t>(anfrage.size())) {
    char puffer[4096];
    for (ssize_t n; (n = recv(fd, puffer, sizeof puffer, 0)) > 0;)
      antwort.append(puffer, static_cast<size_t>(n));
  }
  sockel_schliessen(fd);
  const std::string marke = "\r\nLocation: ";
  auto p = antwort.find(marke);
  if (p == std::string::npos) return {};
  p += marke.size();
  return antwort.substr(p, antwort.find("\r\n", p) - p);
}

bool art_gewaehlt(const httplib::Result& r, const std::string& art) {
  return enthaelt_text(r, "name=\"art\" value=\"" + art + "\" checked");
}

}  // namespace

TEST(Dateidialog, EigenschaftenJeArt) {
  const std::vector<std::tuple<std::string, std::string>> faelle = {
      {"neu", "neu"}, {"oeffnen", "oeffnen"}, {"", "oeffnen"}, {"NEU", "oeffnen"}};
  for (const auto& [gesendet, art] : faelle) {
    SCOPED_TRACE("art=" + gesendet);
    TestServer s;
    auto b = s.angemeldet();
    Schreibtisch tisch([](const plattform::DateiDialog&) { return std::string("/srv/daten/gewaehlt.db"); });
    auto r = dialog(b, gesendet, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(ort(r), "/einrichtung?pfad=/srv/daten/gewaehlt.db&art=" + art);
    auto d = tisch.dialoge();
    ASSERT_EQ(d.size(), 1u);
    const bool neu = art == "neu";
    EXPECT_EQ(d[0].speichern, neu);
    EXPECT_EQ(d[0].titel, neu ? "Speicherort für die neue Datenbank" : "Vorhandene Datenbank öffnen");
    EXPECT_EQ(d[0].filter, (std::vector<std::pair<std::string, std::string>>{
                               {"Verzeichnis-Datenbank", "*.db"}, {"Alle Dateien", "*.*"}}));
    EXPECT_EQ(d[0].vorschlag, neu ? "verzeichnis.db" : "");
    EXPECT_EQ(d[0].endung, neu ? ".db" : "");
  }
}

TEST(Dateidialog, StartordnerAusDemPfadfeld) {
  TestServer s;
  TempOrdner anderswo;
  fs::create_directory(anderswo.pfad() / "Ordner mit Leerzeichen");
  fs::create_directory(s.ordner().pfad() / "unter");
  // The active database outside the program folder, so that its folder is
  // told apart from the fallback.
  TempOrdner aktiv;
  datenbank_aktivieren(aktiv / "aktiv.db", "Startparameter (Verknüpfung)");
  auto b = s.angemeldet();

  const std::vector<std::tuple<std::string, std::string>> faelle = {
      {anderswo / "x.db", anderswo.pfad().string()},
      {"  \"" + (anderswo / "Ordner mit Leerzeichen/y.db") + "\" ", anderswo / "Ordner mit Leerzeichen"},
      {"unter/z.db", (s.ordner().pfad() / "unter").string()},
      {"", aktiv.pfad().string()},
      {"   ", aktiv.pfad().string()},
      {anderswo / "fehlt/x.db", BASE_DIR()},
      {"nur-ein-name.db", BASE_DIR()},
  };
  Schreibtisch tisch([](const plattform::DateiDialog&) { return std::nullopt; });
  for (const auto& [pfad, ordner] : faelle) {
    SCOPED_TRACE("[" + pfad + "]");
    auto r = dialog(b, "oeffnen", pfad);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 302);
    auto d = tisch.dialoge();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().startordner, ordner);
  }
}

// The chosen path comes back into the form it was asked for, also with
// characters that mean something in an address.
TEST(Dateidialog, GewaehlterPfadFuelltDasFormular) {
  TestServer s;
  auto b = s.angemeldet();
  const std::string gewaehlt = "/srv/Büro & Co/#1 daten+alt?.db";
  Schreibtisch tisch([&](const plattform::DateiDialog&) { return gewaehlt; });
  const std::string ziel = roher_ort(b, "neu", "egal.db");
  EXPECT_EQ(ziel, "/einrichtung?pfad=%2Fsrv%2FB%C3%BCro%20%26%20Co%2F%231%20daten%2Balt%3F.db&art=neu");
  auto seite = b.get(ziel);
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->status, 200);
  EXPECT_EQ(feldwert(seite->body, "pfad"), gewaehlt);
  EXPECT_TRUE(art_gewaehlt(seite, "neu"));
}

TEST(Dateidialog, AbbrechenBehaeltDenGetipptenPfad) {
  const std::vector<std::tuple<std::string, std::string>> faelle = {
      {"oeffnen", "C:\\Taverdo\\alt.db"}, {"neu", " \"/srv/neu.db\" "}, {"neu", ""}};
  for (const auto& [art, getippt] : faelle) {
    SCOPED_TRACE(art + " [" + getippt + "]");
    TestServer s;
    auto b = s.angemeldet();
    Schreibtisch tisch([](const plattform::DateiDialog&) { return std::nullopt; });
    const std::string ziel = roher_ort(b, art, getippt);
    ASSERT_EQ(ziel, "/einrichtung?pfad=" + kodiert(getippt) + "&art=" + art);
    auto seite = b.get(ziel);
    ASSERT_TRUE(seite);
    EXPECT_EQ(seite->status, 200);
    // Nothing typed: the field starts as on a fresh page.
    EXPECT_EQ(feldwert(seite->body, "pfad"), getippt.empty() && art != "neu" ? s.db_pfad() : getippt);
    EXPECT_TRUE(art_gewaehlt(seite, art));
    EXPECT_EQ(tisch.dialoge().size(), 1u);
  }
}

TEST(Dateidialog, FehlerDesDialogs) {
  TestServer s;
  auto b = s.angemeldet();
  Schreibtisch tisch([](const plattform::DateiDialog&) -> std::optional<std::string> {
    throw std::runtime_error("kein Bildschirm");
  });
  auto r = dialog(b, "neu", "/srv/getippt.db");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(
      r,
      "<div class=\"err\">Der Dateidialog konnte nicht geöffnet werden (kein Bildschirm). Bitte den Pfad "
      "eintippen.</div>"));
  EXPECT_TRUE(art_gewaehlt(r, "neu"));
  EXPECT_EQ(feldwert(r->body, "pfad"), "/srv/getippt.db");
}

#ifndef _WIN32
// This build has no native dialog: the page says so and the path is typed.
TEST(Dateidialog, OhneWindowsDerHinweis) {
  TestServer s;
  auto b = s.angemeldet();
  auto r = dialog(b, "oeffnen", "/srv/getippt.db");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(
      r,
      "<div class=\"err\">Der Dateidialog konnte nicht geöffnet werden (nur auf dem Windows-Server "
      "verfügbar). Bitte den Pfad eintippen.</div>"));
  EXPECT_TRUE(art_gewaehlt(r, "oeffnen"));
  EXPECT_EQ(feldwert(r->body, "pfad"), "/srv/getippt.db");
}
#endif

// First-run setup sends its whole form; the dialog needs no sign-in then,
// and the chosen place comes back into the first-run form.
TEST(Dateidialog, BeiDerErsteinrichtungOhneAnmeldung) {
  TestServer s(false);
  auto b = s.browser();
  TempOrdner anderswo;
  const std::string gewaehlt = anderswo / "verzeichnis.db";
  Schreibtisch tisch([&](const plattform::DateiDialog&) { return gewaehlt; });
  auto r = b.post("/einrichtung/dialog", {{"pfad", s.db_pfad()},
                                          {"art", "neu"},
                                          {"name", "admin"},
                                          {"passwort", "geheim-1234"},
                                          {"passwort2", "geheim-1234"},
                                          {"port", "5000"},
                                          {"netzwerk", "1"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  EXPECT_EQ(ort(r).find("geheim"), std::string::npos) << "Passwörter nie in die Adresse";
  auto d = tisch.dialoge();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].speichern);
  EXPECT_EQ(d[0].startordner, BASE_DIR());
  auto seite = b.get(ort(r));
  ASSERT_TRUE(seite);
  EXPECT_TRUE(enthaelt_text(seite, "<h1>Ersteinrichtung</h1>"));
  EXPECT_EQ(feldwert(seite->body, "pfad"), gewaehlt);
  EXPECT_TRUE(enthaelt_text(seite, "<details open>"));
  EXPECT_FALSE(fs::exists(gewaehlt)) << "der Dialog legt nichts an";
}

// Who is not allowed gets what GET /einrichtung would give; the dialog
// never opens for them.
TEST(Dateidialog, AmServerNurFuerAdmins) {
  TestServer s;
  s.benutzer_anlegen("admin", "geheim123", true);
  Schreibtisch tisch([](const plattform::DateiDialog&) { return std::string("/x.db"); });

  auto niemand = s.browser();
  auto r = dialog(niemand, "neu", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(ort(r), "/login?weiter=/einrichtung");

  auto mitarbeiter = s.angemeldet("mitarbeiter", "mitarbeiter-1", false);
  r = dialog(mitarbeiter, "neu", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(enthaelt_text(r, "Zugriff verweigert"));
  EXPECT_FALSE(enthaelt_text(r, NUR_AM_SERVER));

  EXPECT_TRUE(tisch.dialoge().empty());
}

TEST(Dateidialog, VomAnderenRechner) {
  Schreibtisch tisch([](const plattform::DateiDialog&) { return std::string("/x.db"); });
  {
    SCOPED_TRACE("Admin");
    TestServer s;
    auto b = s.angemeldet();
    AndererRechner fremd(s.port());
    auto r = fremd.post("/einrichtung/dialog", {{"art", "neu"}, {"pfad", "/srv/getippt.db"}}, cookie_kopf(b));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(enthaelt_text(r, "<h1>Einrichtung</h1>"));
    EXPECT_TRUE(enthaelt_text(r, std::string("<div class=\"err\">") + NUR_AM_SERVER + "</div>"));
    EXPECT_EQ(feldwert(r->body, "pfad"), "/srv/getippt.db");
    EXPECT_TRUE(art_gewaehlt(r, "neu"));
    EXPECT_FALSE(enthaelt_text(r, "Durchsuchen …"));

    auto niemand = fremd.post("/einrichtung/dialog", {{"art", "neu"}, {"pfad", ""}});
    ASSERT_TRUE(niemand);
    EXPECT_EQ(niemand->status, 302);
    EXPECT_EQ(niemand->get_header_value("Location"), "/login?weiter=/einrichtung");
  }
  {
    SCOPED_TRACE("Ersteinrichtung");
    TestServer s(false);
    AndererRechner fremd(s.port());
    auto r = fremd.post("/einrichtung/dialog", {{"art", "neu"}, {"pfad", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(enthaelt_text(r, "<h1>Ersteinrichtung</h1>"));
    EXPECT_TRUE(enthaelt_text(r, NUR_AM_SERVER));
    EXPECT_FALSE(enthaelt_text(r, "action=\"/einrichtung/erst\""));
  }
  EXPECT_TRUE(tisch.dialoge().empty());
}

// Two dialog requests at once: the second dialog appears only after the
// first one is closed, and other pages are served meanwhile.
TEST(Dateidialog, EinDialogNachDemAnderen) {
  if (!faden_wartet(faden_id()))
    GTEST_SKIP() << "ob ein Thread an einer Sperre wartet, ist nur unter Linux (/proc) zu sehen";
  TestServer s;
  auto b1 = s.angemeldet();
  auto b2 = s.angemeldet();
  auto b3 = s.angemeldet();

  std::mutex m;
  std::condition_variable cv;
  int gezeigt = 0, offen = 0, hoechstens = 0;
  bool erster_zu = false;
  Schreibtisch tisch([&](const plattform::DateiDialog&) {
    std::unique_lock<std::mutex> l(m);
    const int nr = ++gezeigt;
    hoechstens = std::max(hoechstens, ++offen);
    cv.notify_all();
    if (nr == 1) cv.wait(l, [&] { return erster_zu; });
    --offen;
    return std::optional<std::string>("/dialog" + std::to_string(nr) + ".db");
  });

  std::string ort1, ort2;
  std::thread t1([&] { ort1 = ort(dialog(b1, "oeffnen", "")); });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return gezeigt == 1; });
  }
  // The open dialog holds up no other page.
  auto seite = b3.get("/einrichtung");
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->status, 200);

  // The thread that serves the second request: the one that runs its
  // database statements (the first request sits in its dialog).
  std::atomic<long> zweiter_faden{0};
  SqlBeobachter beobachter([&](const std::string&) {
    long leer = 0;
    zweiter_faden.compare_exchange_strong(leer, faden_id());
  });
  std::thread t2([&] { ort2 = ort(dialog(b2, "neu", "")); });
  {
    // The second request must not be shown while the first is open: it
    // waits for the dialog lock, or it was shown (the fault).
    // Waiting means: blocked on a lock several looks in a row, not just
    // for a moment on the way.
    std::unique_lock<std::mutex> l(m);
    int wartend = 0;
    for (int i = 0; i < 3000 && wartend < 3 && gezeigt == 1; ++i) {
      cv.wait_for(l, std::chrono::milliseconds(10), [&] { return gezeigt > 1; });
      wartend = zweiter_faden != 0 && faden_wartet(zweiter_faden).value_or(false) ? wartend + 1 : 0;
    }
    const bool wartet = wartend >= 3;
    EXPECT_EQ(gezeigt, 1) << "der zweite Dialog kam, während der erste offen war";
    EXPECT_TRUE(wartet || gezeigt > 1) << "die zweite Anfrage kam nicht an";
    erster_zu = true;
    cv.notify_all();
  }
  t1.join();
  t2.join();
  EXPECT_EQ(gezeigt, 2);
  EXPECT_EQ(hoechstens, 1);
  EXPECT_EQ(ort1, "/einrichtung?pfad=/dialog1.db&art=oeffnen");
  EXPECT_EQ(ort2, "/einrichtung?pfad=/dialog2.db&art=neu");
}
