// The card "Autostart" and POST /einrichtung/autostart over real HTTP, with
// a scheduler that records and answers like schtasks.exe. The test folder
// has no development marker, so the server runs as the delivered program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "common/text.h"
#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "plattform_texte.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "setup/autostart.h"
#include "test_autostart_hilfe.h"
#include "test_serverbetrieb_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::autostart;

namespace {

// This file differs from the running program file, so a task that starts it counts as foreign: the
// card offers to switch it over, and the move to the background is refused.
const std::string ANDERE = "C:\\Anderswo\\Taverdo.exe";
const std::string NUR_AM_SERVER =
    "Der Autostart kann aus Sicherheitsgründen nur direkt am Server eingestellt werden (Browser am Server "
    "öffnen).";
// Expected in the row "Läuft gerade" whenever the fake reports no arguments; with --ohne-browser
// among them the row speaks of the background instead.
const std::string KONSOLE =
    "im Konsolenfenster – wird das Fenster geschlossen oder meldet man sich ab, ist das Verzeichnis nicht "
    "mehr "
    "erreichbar.";
// Kept apart from the rest of the rights box because the box comes in two forms: with this line
// when the rights are missing, and without it after a failed action of a program that has them.
const std::string OHNE_RECHTE_FETT = "<p><b>Dieses Programm läuft ohne Administratorrechte.</b></p>";

// The card from its opening tag to the end of its table and buttons.
std::string karte(const httplib::Result& r) {
  // A failed request and a page without the card both give an empty string. Checks that something
  // is absent also hold on an empty string, so a test needs at least one check that something is
  // present.
  if (!r) return {};
  auto a = r->body.find("<div class=\"card\" id=\"autostart\">");
  if (a == std::string::npos) return {};
  // Cutting at the next card keeps its text out of the checks; if none follows, the rest of the
  // page is taken. The page's own message box is not looked for here but in the whole body.
  auto e = r->body.find("<details class=\"card\">", a);  // the next card
  return r->body.substr(a, e == std::string::npos ? std::string::npos : e - a);
}

// The content of one table row of the card, or nothing.
std::optional<std::string> zeile(const std::string& k, const std::string& kopf) {
  // The match only points into k, so k must outlive it; the content is copied out by str() before
  // returning.
  std::smatch m;
  // The head goes into the pattern unescaped, so it must not contain characters with a meaning in
  // a regular expression. The optional style is group 1, which makes the content group 2. "." does
  // not match a line break and "*?" stops at the first end of a row, so a row is found only if its
  // content stands on one line.
  std::regex muster("<tr><th( style=\"width:30%\")?>" + kopf + "</th><td>(.*?)</td></tr>");
  if (!std::regex_search(k, m, muster)) return std::nullopt;
  return m[2].str();
}

// The card's buttons: (aktion, class, text) of each form posting to
// /einrichtung/autostart, in page order.
std::vector<std::string> knoepfe(const std::string& k) {
  // A form whose markup differs from the pattern is left out without notice. "[^>]*" skips further
  // attributes such as onsubmit, which is why the confirmation texts are checked separately. A
  // button without a class leaves group 2 unmatched, and its str() is empty:
  // "einrichten||Einrichten".
  std::vector<std::string> r;
  std::regex muster(
      "<form method=\"post\" action=\"/einrichtung/autostart\"[^>]*><input type=\"hidden\" name=\"aktion\" "
      "value=\"([a-z]+)\"><button type=\"submit\"(?: class=\"([a-z ]+)\")?>([^<]+)</button></form>");
  for (std::sregex_iterator i(k.begin(), k.end(), muster), e; i != e; ++i)
    r.push_back((*i)[1].str() + "|" + (*i)[2].str() + "|" + (*i)[3].str());
  // Page order is kept, so comparing the whole list checks the order of the buttons and that there
  // are no further ones, not just that the expected ones exist.
  return r;
}

// Written as knoepfe() returns them, action, class and text. This one and the next two send the
// same action; just the text tells the user what it will do to the present state.
const std::string EINRICHTEN = "einrichten||Einrichten";
const std::string UMSTELLEN = "einrichten||Auf diese exe umstellen";
const std::string NEU = "einrichten||Neu einrichten";
const std::string HINTERGRUND = "hintergrund|secondary|Jetzt auf Hintergrundbetrieb umstellen";
const std::string ENTFERNEN = "entfernen|link danger|Entfernen";

}  // namespace

// A task set up by this program, in a console instance with rights.
TEST(AutostartKarte, EigeneAufgabe) {
  TestServer s;
  // Must be in place before the first request, because showing the card already asks the scheduler
  // for the task.
  FalscheAufgabenplanung fake;
  // The document comes from the same function the program uses to create its task, so it counts as
  // current in every setting. programm_datei() is this test program here, as the server runs
  // inside it.
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::string k = karte(r);
  ASSERT_FALSE(k.empty()) << r->body;
  EXPECT_NE(
      k.find(
          "<h2>Autostart</h2>\n<p class=\"muted\">Startet das Programm nach jedem Server-Neustart von selbst "
          "im Hintergrund (Windows-Aufgabenplanung, Aufgabe „Taverdo“, als SYSTEM) – ohne Anmeldung und "
          "ohne offenes Fenster.</p>"),
      std::string::npos);
  EXPECT_EQ(zeile(k, "Aufgabe"), "<b>eingerichtet</b> – startet beim Systemstart als SYSTEM.");
  // zeile() accepts a head with or without the style, so the width is checked on its own.
  EXPECT_NE(k.find("<th style=\"width:30%\">Aufgabe</th>"), std::string::npos);
  EXPECT_EQ(zeile(k, "Startet"), programm_datei() + " --ohne-browser");
  EXPECT_EQ(zeile(k, "Dieses Programm"), programm_datei());
  EXPECT_EQ(zeile(k, "Läuft gerade"), KONSOLE);
  // The fake has no arguments by default, which stands for a console instance; that is why the
  // switch to the background is offered. A current task needs no button to set it up again.
  EXPECT_EQ(knoepfe(k), (std::vector<std::string>{HINTERGRUND, ENTFERNEN}));
  EXPECT_NE(
      k.find(
          "onsubmit=\"return confirm('Jetzt auf Hintergrundbetrieb umstellen? Das Programm beendet sich, "
          "das Konsolenfenster schließt sich, und es startet ohne Fenster über die Aufgabenplanung neu (bis "
          "zu einer Minute).')\""),
      std::string::npos);
  EXPECT_NE(
      k.find(
          "onsubmit=\"return confirm('Autostart entfernen? Nach einem Server-Neustart muss das Programm dann "
          "von Hand gestartet werden.')\""),
      std::string::npos);
  EXPECT_EQ(k.find("class=\"err\""), std::string::npos) << "mit Administratorrechten kein Kasten";
  // The block "Programm" ends the card.
  auto programm = k.find("<h3>Programm</h3>");
  // This has to stop the test: npos is the largest value, so a missing block would pass the
  // comparison on the next line as if it came last.
  ASSERT_NE(programm, std::string::npos);
  EXPECT_GT(programm, k.find("<div class=\"actions\">"));
  // The first and the last occurrence being the same proves there is just one. The whole page is
  // searched, since a second block could stand outside the card.
  EXPECT_EQ(r->body.find("<h3>Programm</h3>"), r->body.rfind("<h3>Programm</h3>"))
      << "nur einmal auf der Seite";
}

// The row "Aufgabe" and the buttons for every state, the first that applies.
TEST(AutostartKarte, ZustaendeUndKnoepfe) {
  // The server and the session serve all cases; what varies is the fake, which is built anew for
  // each of them.
  TestServer s;
  auto b = s.angemeldet();
  const std::string eigene = aufgabe_fuer(programm_datei());
  struct Fall {
    std::string wie;
    std::optional<std::string> aufgabe;
    bool verweigert;
    std::vector<std::string> argumente;
    std::string zeile;
    std::vector<std::string> knoepfe;
  };
  // The same path in another spelling: ASCII letters in capitals and slashes turned round, so
  // /tmp/Test becomes \TMP\TEST. Other bytes, such as those of an umlaut, stay as they are. The
  // case that uses it expects no "umstellen" button, so the comparison of the paths must ignore
  // both differences.
  std::string gross = programm_datei();
  for (auto& c : gross) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  // Two deviations at once, to see both listed in the row. The time limit is removed, not set: the
  // Task Scheduler then applies its default of three days, and so the row names PT72H although the
  // document no longer contains it.
  std::string veraltet = geaendert(geaendert(eigene, "Settings/ExecutionTimeLimit", std::nullopt),
                                   "Principals/Principal/UserId", "BUERO\\admin");
  // A refused query and a damaged document both read "unbekannt" but differ in the buttons:
  // "entfernen" is offered where the scheduler did answer. A task without its boot trigger is
  // shown like a disabled one, since neither starts with the system. The switch to the background
  // is missing where there is no usable task for this file and where the program already runs
  // there.
  const Fall faelle[] = {
      {"keine Aufgabe",
       std::nullopt,
       false,
       {},
       "<span class=\"badge warn\">nicht eingerichtet</span> – nach einem Server-Neustart läuft das Programm "
       "nicht, "
       "bis es jemand startet.",
       {EINRICHTEN}},
      {"ohne Leserecht",
       eigene,
       true,
       {},
       "<span class=\"badge warn\">unbekannt</span> – Die Aufgabe kann ohne Administratorrechte nicht "
       "gelesen werden.",
       {EINRICHTEN}},
      {"unlesbar",
       std::string("<Task"),
       false,
       {},
       "<span class=\"badge warn\">unbekannt</span> – Die Aufgabe konnte nicht gelesen werden.",
       {EINRICHTEN, ENTFERNEN}},
      {"andere Datei",
       aufgabe_fuer(ANDERE),
       false,
       {},
       "<span class=\"badge warn\">zeigt auf eine andere Datei</span>: " + ANDERE,
       {UMSTELLEN, ENTFERNEN}},
      {"deaktiviert",
       geaendert(eigene, "Settings/Enabled", "false"),
       false,
       {},
       "<span class=\"badge warn\">deaktiviert</span> – startet nicht beim Systemstart.",
       {NEU, HINTERGRUND, ENTFERNEN}},
      {"ohne Startauslöser",
       geaendert(eigene, "Triggers/BootTrigger", std::nullopt),
       false,
       {},
       "<span class=\"badge warn\">deaktiviert</span> – startet nicht beim Systemstart.",
       {NEU, HINTERGRUND, ENTFERNEN}},
      {"veraltet",
       veraltet,
       false,
       {},
       "<span class=\"badge warn\">Einstellungen veraltet – neu einrichten</span> (nicht als SYSTEM; "
       "Laufzeitbegrenzung PT72H (Windows beendet das Programm danach)). Die Aufgabe soll wie ein Dienst "
       "laufen: "
       "bitte „Neu einrichten“.",
       {NEU, HINTERGRUND, ENTFERNEN}},
      {"andere Schreibweise derselben Datei",
       aufgabe_fuer(gross),
       false,
       {},
       "<b>eingerichtet</b> – startet beim Systemstart als SYSTEM.",
       {HINTERGRUND, ENTFERNEN}},
      {"im Hintergrund",
       eigene,
       false,
       {"--ohne-browser"},
       "<b>eingerichtet</b> – startet beim Systemstart als SYSTEM.",
       {ENTFERNEN}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wie);
    // Built inside the loop so that a refusal or an argument of one case cannot reach the next;
    // its destructor puts the real environment back at the end of each pass.
    FalscheAufgabenplanung fake;
    fake.aufgabe(f.aufgabe);
    fake.verweigern(f.verweigert);
    fake.argumente(f.argumente);
    std::string k = karte(b.get("/einrichtung"));
    EXPECT_EQ(zeile(k, "Aufgabe"), f.zeile) << k;
    EXPECT_EQ(knoepfe(k), f.knoepfe);
    // "Startet" only for a task with a command.
    bool mit_befehl = f.aufgabe && !f.verweigert && *f.aufgabe != "<Task";
    // False for the first three cases: no task, a refused query and the broken document "<Task".
    // The other six have a command, the disabled and the outdated ones included.
    EXPECT_EQ(zeile(k, "Startet").has_value(), mit_befehl);
    // How the program runs is judged by its arguments and not by the task: even without any task
    // the row is filled, with the console text.
    EXPECT_EQ(zeile(k, "Läuft gerade"),
              f.argumente.empty() ? KONSOLE : "im Hintergrund (über die Aufgabenplanung bzw. ohne Fenster)");
  }
}

// Without administrator rights: the box with the console command, which a
// click selects whole.
TEST(AutostartKarte, KastenOhneAdministratorrechte) {
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.adminrechte(false);
  // A separate switch from the one above: missing rights bring the box with the bold line, while
  // the refusal makes /Query fail and so turns the state into "unbekannt". A program without
  // rights whose query succeeds still shows the state, as the next test does.
  fake.verweigern(true);
  auto b = s.angemeldet();
  std::string k = karte(b.get("/einrichtung"));
  // The command stands in an attribute, so its quotes appear as &quot; in the page. The quotes
  // belong to the command: they keep a program path with blanks together as one word at the
  // prompt.
  EXPECT_NE(
      k.find(
          "<div class=\"err\">\n" + OHNE_RECHTE_FETT +
          "\n<p>Programm beenden und einmal mit Rechtsklick → „Als Administrator ausführen“ "
          "starten, dann hier "
          "klicken.</p>\n<p>Oder in einer Eingabeaufforderung (als Administrator) eingeben:</p>\n"
          "<input type=\"text\" readonly aria-label=\"Befehl zum Einrichten des Autostarts\" value=\"&quot;" +
          programm_datei() + "&quot; --autostart-einrichten\" onclick=\"this.select()\""),
      std::string::npos)
      << k;
  EXPECT_NE(k.find("width:100%"), std::string::npos);
  EXPECT_NE(k.find("monospace"), std::string::npos);
  EXPECT_EQ(
      zeile(k, "Aufgabe"),
      "<span class=\"badge warn\">unbekannt</span> – Die Aufgabe kann ohne Administratorrechte nicht gelesen "
      "werden.");
}

// From another computer: the state, a note, no buttons, no restart block.
TEST(AutostartKarte, VomAnderenRechner) {
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  // At the server this would bring up the rights box. Its absence further down therefore shows
  // that the remote browser is what suppresses it.
  fake.adminrechte(false);
  auto b = s.angemeldet();
  auto r = fremd_get(b, "/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::string k = karte(r);
  EXPECT_EQ(zeile(k, "Aufgabe"), "<b>eingerichtet</b> – startet beim Systemstart als SYSTEM.");
  EXPECT_NE(k.find("<p class=\"muted\">Einstellen nur direkt am Server (Browser am Server öffnen).</p>"),
            std::string::npos);
  EXPECT_EQ(knoepfe(k), std::vector<std::string>{});
  EXPECT_EQ(k.find("class=\"err\""), std::string::npos);
  // knoepfe() finds only forms of the exact expected markup; this also rules out a form written
  // differently, anywhere on the page.
  EXPECT_FALSE(im_body(r, "action=\"/einrichtung/autostart\""));
  EXPECT_FALSE(im_body(r, "<h3>Programm</h3>"));
}

TEST(AutostartKarte, NichtImEntwicklungsbuild) {
  TestServer s;
  // Without this file the same server would show the card, as the other tests do. It is empty, so
  // its presence alone makes the difference.
  datei_schreiben(s.ordner() / "taverdo.entwicklung", "");
  FalscheAufgabenplanung fake;
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_FALSE(im_body(r, "id=\"autostart\""));
  EXPECT_FALSE(im_body(r, "<h3>Programm</h3>"));
  EXPECT_TRUE(fake.aufrufe().empty()) << "kein Aufruf der Aufgabenplanung";
}

TEST(AutostartAktion, EinrichtenUndEntfernen) {
  TestServer s;
  FalscheAufgabenplanung fake;
  auto b = s.angemeldet();
  // The fake goes the whole way: /Create reads the definition file, decodes it from UTF-16 and
  // keeps it as the task, and the next /Query returns it. The card in the answer to this POST
  // therefore shows the state after the change.
  auto r = b.post("/einrichtung/autostart", {{"aktion", "einrichten"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(
      im_body(r,
              "<div class=\"card ok\">Autostart eingerichtet. Ab dem nächsten Server-Neustart startet das "
              "Programm von selbst im Hintergrund.</div>"));
  EXPECT_EQ(fake.aufrufe("/Create").size(), 1u);
  EXPECT_EQ(zeile(karte(r), "Aufgabe"), "<b>eingerichtet</b> – startet beim Systemstart als SYSTEM.");

  r = b.post("/einrichtung/autostart", {{"aktion", "entfernen"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(
      im_body(r,
              "<div class=\"card ok\">Autostart entfernt. Nach einem Server-Neustart muss das Programm von "
              "Hand gestartet werden.</div>"));
  // The complete argument list is compared. /F matters because schtasks otherwise asks for
  // confirmation, and nobody is there to answer.
  EXPECT_EQ(fake.aufrufe("/Delete"),
            (std::vector<std::vector<std::string>>{{"/Delete", "/TN", "Taverdo", "/F"}}));
  EXPECT_FALSE(fake.aufgabe());
}

// "Auf diese exe umstellen" replaces the task of another file by one of
// this program file.
TEST(AutostartAktion, UmstellenErsetztDieAufgabe) {
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(ANDERE));
  auto b = s.angemeldet();
  auto r = b.post("/einrichtung/autostart", {{"aktion", "einrichten"}});
  ASSERT_TRUE(r);
  // Stops the test if there is no call, since the next line reads the first one.
  ASSERT_EQ(fake.aufrufe("/Create").size(), 1u);
  // The fake replaces an existing task with or without /F, but the real schtasks asks before
  // overwriting. So the option can be checked only in the recorded arguments.
  EXPECT_EQ(fake.aufrufe("/Create")[0].back(), "/F");
  EXPECT_EQ(status_aus_xml(*fake.aufgabe(), {}, programm_datei()).programm, programm_datei());
  EXPECT_EQ(zeile(karte(r), "Startet"), programm_datei() + " --ohne-browser");
}

// A failed action: its message as the page's error and the rights box,
// without the bold line when the program has the rights.
TEST(AutostartAktion, FehlschlagMitKasten) {
  TestServer s;
  FalscheAufgabenplanung fake;
  auto b = s.angemeldet();
  struct Fall {
    std::string aktion;
    bool verweigert;
    std::string fehler;
  };
  // No task is set in this test. In the third case /Delete is therefore not refused but fails
  // because there is nothing to delete, and the scheduler's own text, without its line end,
  // follows the program's introduction. A refusal is replaced by the hint about administrator
  // rights instead.
  const Fall faelle[] = {
      {"einrichten", true, AUTOSTART_ADMIN_HINWEIS},
      {"entfernen", true, AUTOSTART_ADMIN_HINWEIS},
      {"entfernen", false,
       "Die Windows-Aufgabenplanung meldet: FEHLER: Das System kann die angegebene Datei nicht finden."},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.aktion);
    // Only the scheduler refuses; adminrechte() keeps its default of true. That combination must
    // give the box without the bold line.
    fake.verweigern(f.verweigert);
    auto r = b.post("/einrichtung/autostart", {{"aktion", f.aktion}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, "<div class=\"err\">" + f.fehler + "</div>")) << r->body;
    std::string k = karte(r);
    // The box has to open directly with this paragraph. The check after it searches the rest of
    // the card for the bold line as well.
    EXPECT_NE(k.find("<div class=\"err\">\n<p>Programm beenden und einmal mit Rechtsklick"),
              std::string::npos)
        << k;
    EXPECT_EQ(k.find(OHNE_RECHTE_FETT), std::string::npos);
  }
  // The next page without a failure has no box.
  fake.verweigern(false);
  EXPECT_EQ(karte(b.get("/einrichtung")).find("class=\"err\""), std::string::npos);
}

TEST(AutostartAktion, HintergrundNurWennEsGeht) {
  TestServer s;
  auto b = s.angemeldet();
  const std::string eigene = aufgabe_fuer(programm_datei());
  struct Fall {
    std::string wie;
    std::optional<std::string> aufgabe;
    bool adminrechte;
    std::vector<std::string> argumente;
    std::string box;  // the message box as it must appear
    bool rechte_kasten;
  };
  // Each case fails one condition and meets the others: already in the background, no task, a task
  // for another file, no rights. The message thus shows which condition stopped the switch. The
  // first is a success message, because what was asked for is already the case.
  const Fall faelle[] = {
      {"läuft schon so",
       eigene,
       true,
       {"--ohne-browser"},
       "<div class=\"card ok\">Das Programm läuft bereits im Hintergrund über die Aufgabenplanung.</div>",
       false},
      {"keine Aufgabe",
       std::nullopt,
       true,
       {},
       "<div class=\"err\">Bitte zuerst den Autostart für diese exe einrichten.</div>",
       false},
      {"andere Datei",
       aufgabe_fuer(ANDERE),
       true,
       {},
       "<div class=\"err\">Bitte zuerst den Autostart für diese exe einrichten.</div>",
       false},
      {"ohne Rechte",
       eigene,
       false,
       {},
       "<div class=\"err\">" + std::string(AUTOSTART_ADMIN_HINWEIS) + "</div>",
       true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wie);
    FalscheAufgabenplanung fake;
    fake.aufgabe(f.aufgabe);
    fake.adminrechte(f.adminrechte);
    fake.argumente(f.argumente);
    auto r = b.post("/einrichtung/autostart", {{"aktion", "hintergrund"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, f.box)) << r->body;
    // The rights box helps only where rights are the obstacle, so the other three cases must not
    // show it, although two of them also report an error.
    EXPECT_EQ(karte(r).find("<p>Programm beenden und einmal mit Rechtsklick") != std::string::npos,
              f.rechte_kasten);
    // The switch would leave these traces: an auxiliary process, a planned end of this process, or
    // a direct start of the task. None may appear, or the program would stop without a task that
    // brings it back.
    EXPECT_TRUE(fake.starts().empty());
    EXPECT_EQ(fake.beendet(), 0);
    EXPECT_TRUE(fake.aufrufe("/Run").empty());
  }
}

// The switch itself: the auxiliary process, the planned end and the restart
// page for the address the browser used.
TEST(AutostartAktion, HintergrundUmstellen) {
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  auto b = s.angemeldet();
  auto r = b.post("/einrichtung/autostart", {{"aktion", "hintergrund"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<title>Neustart"));
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Umstellung auf Hintergrundbetrieb</h1>"));
  EXPECT_TRUE(
      im_body(r,
              "<p>Das Programm beendet sich jetzt und startet über die Aufgabenplanung ohne Fenster neu. Das "
              "Konsolenfenster schließt sich.</p>"));
  EXPECT_TRUE(im_body(r, "<p>Das Programm startet jetzt neu.</p>")) << "ohne Portzeile";
  // The task starts the program with the port of verzeichnis.ini (none: 5000).
  const std::string adresse = "http://127.0.0.1:5000/";
  EXPECT_TRUE(im_body(r, "<b><a href=\"" + adresse + "\">" + adresse + "</a></b>"));
  EXPECT_TRUE(im_body(r, "Programm manuell starten: <b>" + programm_datei() + "</b>"));
  auto starts = fake.starts();
  // The start is only recorded, so the auxiliary process never runs here; the test ends at what
  // was asked for. at(1) would throw if the command had no option, which fails the test as well.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].befehl.at(1), "--aufgabe-starten");
  EXPECT_EQ(starts[0].fenster, plattform::Fenster::keines);
  // The fake counts the call instead of ending the process, which would take the test with it.
  EXPECT_EQ(fake.beendet(), 1);
}

TEST(AutostartAktion, UnbekannteAktion) {
  TestServer s;
  FalscheAufgabenplanung fake;
  auto b = s.angemeldet();
  // An empty action, an unknown one and a known one with a capital letter: the names are compared
  // exactly, with no default.
  for (const std::string aktion : {"", "loeschen", "Einrichten"}) {
    auto r = b.post("/einrichtung/autostart", {{"aktion", aktion}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << aktion;
  }
  // Not even a query: the action is rejected before the state of the task is read.
  EXPECT_TRUE(fake.aufrufe().empty());
}

// Refusals before anything is done: no scheduler call that changes
// anything, no process.
TEST(AutostartAktion, Verweigerungen) {
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  auto admin = s.angemeldet();
  // "unsinn" belongs here on purpose. Sent from the server itself, an unknown action gets 400; the
  // 403 shows that the place of the browser is checked first.
  for (const std::string aktion : {"einrichten", "entfernen", "hintergrund", "unsinn"}) {
    SCOPED_TRACE(aktion);
    auto r = fremd_post(admin, "/einrichtung/autostart", {{"aktion", aktion}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(im_body(r, "<div class=\"err\">" + NUR_AM_SERVER + "</div>"));
  }
  // This account posts a valid action from the server itself, so the 403 comes from the account
  // and not from the place.
  auto benutzer = s.angemeldet("mitarbeiter", "geheim123", false);
  auto r = benutzer.post("/einrichtung/autostart", {{"aktion", "einrichten"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(im_body(r, "Zugriff verweigert"));
  // Queries are left out of the count, since they change nothing; the task must also still be
  // there after all refusals.
  for (const char* art : {"/Create", "/Delete", "/Run"}) EXPECT_TRUE(fake.aufrufe(art).empty()) << art;
  EXPECT_TRUE(fake.starts().empty());
  EXPECT_TRUE(fake.aufgabe());

  // A development build says why, with status 200.
  datei_schreiben(s.ordner() / "taverdo.entwicklung", "");
  // The same administrator at the server as before, now with the marker file present: the answer
  // is an ordinary page with the reason, not a refusal by status.
  r = admin.post("/einrichtung/autostart", {{"aktion", "einrichten"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<div class=\"err\">Der Autostart kann nur mit " + PROGRAMMDATEI_TEXT +
                             " eingerichtet werden.</div>"));
  EXPECT_TRUE(fake.aufrufe("/Create").empty());
}

// The restart button of a program that runs from the task goes through the
// task again instead of opening a console window.
TEST(AutostartAktion, NeustartImHintergrundbetrieb) {
  // Should the ordinary restart run by mistake, its successor is this test
  // program again: it stops here instead of testing on.
  for (const auto& arg : plattform::argumente())
    if (arg.rfind("--warte-auf=", 0) == 0) GTEST_SKIP() << "als Nachfolger gestartet";
  TestServer s;
  FalscheAufgabenplanung fake;
  fake.aufgabe(aufgabe_fuer(programm_datei()));
  // This argument is what makes the program count as running in the background; without it the
  // button would lead to the ordinary restart.
  fake.argumente({"--ohne-browser"});
  auto b = s.angemeldet();
  auto r = b.post("/einrichtung/programm", {{"aktion", "neustart"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<h1 id=\"neustart-titel\">Programm wird neu gestartet</h1>"));
  auto starts = fake.starts();
  if (starts.empty()) {
    // The ordinary restart has planned this process's end with status 0,
    // which would hide the failure.
    ADD_FAILURE() << "gewöhnlicher Neustart statt über die Aufgabe";
    // Ends the process at once, without destructors or exit handlers, so that status 1 comes
    // before the planned end.
    std::_Exit(1);
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].befehl.at(1), "--aufgabe-starten");
  EXPECT_EQ(fake.beendet(), 1);
}

// A system without the Task Scheduler offers nothing that must fail: no box
// on the first-run form, no buttons on the card, which shows a ready unit of
// systemd instead (this program file, its folder and user, the two commands),
// and the action says why without calling the scheduler.
TEST(AutostartKarte, OhneAufgabenplanungDieDiensteinheit) {
  TestServer s;
  FalscheAufgabenplanung fake;
  // Starts from the fake's functions and replaces one, so calls and starts are still recorded. It
  // has to follow the fake's construction, which would otherwise overwrite it; the fake's
  // destructor later puts back the real environment, this change included.
  AutostartUmgebung u = autostart_umgebung();
  u.aufgabenplanung = [] { return false; };
  autostart_umgebung_setzen(u);

  auto erst = s.browser().get("/einrichtung");
  ASSERT_TRUE(erst);
  // Shows that the form itself arrived; without it the two checks for absent text would also hold
  // on some other page.
  EXPECT_TRUE(im_body(erst, "Einrichten und anmelden"));
  EXPECT_FALSE(im_body(erst, "name=\"autostart\""));
  EXPECT_FALSE(im_body(erst, "Aufgabenplanung"));

  // The form above was requested without signing in. The account is created only now, to see the
  // same address as an administrator.
  s.benutzer_anlegen("admin", "geheim123", true);
  auto admin = s.angemeldet();
  auto r = admin.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::string k = karte(r);
  ASSERT_FALSE(k.empty()) << r->body;
  EXPECT_TRUE(knoepfe(k).empty()) << k;
  // Words that make sense only with the Windows scheduler. "SYSTEM" is meant in capitals: the path
  // /etc/systemd/system must be on the card.
  for (const char* windows : {"Aufgabenplanung", "Rechtsklick", "schtasks", "SYSTEM"})
    EXPECT_FALSE(enthaelt(k, windows)) << windows;
  const std::string programm = programm_datei();
  const std::string ordner = plattform::pfadtext(plattform::pfad(programm).parent_path());
  const std::string benutzer = plattform::betriebssystem_benutzer();
  EXPECT_EQ(zeile(k, "Dieses Programm"), programm);
  EXPECT_EQ(zeile(k, "Ordner"), ordner);
  EXPECT_TRUE(enthaelt(k, "<code>/etc/systemd/system/taverdo.service</code>"));
  EXPECT_TRUE(enthaelt(k, "<pre class=\"einheit\">[Unit]\n"));
  EXPECT_TRUE(enthaelt(k, "\nWorkingDirectory=" + ordner + "\n"));
  // In the unit's quotes a backslash (a Windows path in this test) is escaped.
  std::string wort;
  // C:\T\a becomes C:\\T\\a, while a path with slashes stays unchanged. WorkingDirectory above is
  // compared without this step, because its value is not in quotes.
  for (char c : programm) wort += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_TRUE(enthaelt(k, "\nExecStart=&quot;" + wort + "&quot; --ohne-browser\n"));
  // The user's name may be empty; the unit then has no such line, as the last test of the file
  // checks.
  if (!benutzer.empty()) {
    EXPECT_TRUE(enthaelt(k, "\nUser=" + benutzer + "\n"));
  }
  EXPECT_TRUE(enthaelt(k, "\nWantedBy=multi-user.target\n"));
  // The order counts: systemd must first read the new unit file before it can enable it. Both
  // commands stand in one block, to be copied together.
  EXPECT_TRUE(enthaelt(
      k, "<pre class=\"einheit\">systemctl daemon-reload\nsystemctl enable --now taverdo.service\n</pre>"));
  // The block "Programm" still ends the card at the server.
  EXPECT_TRUE(enthaelt(k, "<h3>Programm</h3>"));

  auto p = admin.post("/einrichtung/autostart", {{"aktion", "einrichten"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 200);
  EXPECT_TRUE(im_body(p,
                      "<div class=\"err\">Dieses System hat keine Aufgabenplanung. Den Start beim Hochfahren "
                      "übernimmt der Dienst, den die Karte „Autostart“ zeigt.</div>"));
  EXPECT_TRUE(fake.aufrufe().empty()) << "kein Aufruf der Aufgabenplanung";
}

// The unit with a path that systemd would split or expand: blanks stay in
// one quoted word, "%" is doubled, quotes and backslashes are escaped.
TEST(AutostartDienst, EinheitMitSonderzeichen) {
  // Without the escapes of C++ the path reads /srv/Büro 100%/"x\y"/taverdo, so one input covers a
  // blank, a percent sign, quotes and a backslash.
  const std::string e = dienst_einheit("/srv/Büro 100%/\"x\\y\"/taverdo", "büro");
  // In the quoted word 100% becomes 100%%, each quote gets a backslash before it and the backslash
  // is doubled: \"x\\y\".
  EXPECT_TRUE(enthaelt(e, "\nExecStart=\"/srv/Büro 100%%/\\\"x\\\\y\\\"/taverdo\" --ohne-browser\n")) << e;
  // This value stands without quotes, so only the percent sign is doubled; the blank, the quotes
  // and the backslash stay as they are.
  EXPECT_TRUE(enthaelt(e, "\nWorkingDirectory=/srv/Büro 100%%/\"x\\y\"\n")) << e;
  EXPECT_TRUE(enthaelt(e, "\nUser=büro\n")) << e;
  EXPECT_FALSE(enthaelt(dienst_einheit("/opt/taverdo/taverdo", ""), "User=")) << "ohne Benutzer keine Zeile";
}
