// What the pages of server operation show: the address rules of the restart
// page, the restart page in its variants, and the cards on the setup page.
#include <gtest/gtest.h>

#include <filesystem>

#include "hilfe/testserver.h"
#include "platform/plattform.h"
#include "plattform_texte.h"
#include "server/pfade.h"
#include "server/serverbetrieb.h"
#include "test_serverbetrieb_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// A request as the frame hands it to a page.
struct FalscheAnfrage {
  httplib::Request req;
  httplib::Response res;
  FalscheAnfrage(const std::string& host, const std::string& von) {
    req.headers.emplace("Host", host);
    req.remote_addr = von;
  }
};

std::string neustart_html(const NeustartWerte& w) {
  FalscheAnfrage f("127.0.0.1:5000", "127.0.0.1");
  Anfrage a(f.req, f.res);
  neustart_antwort(a, w);
  EXPECT_EQ(f.res.status, 200);
  return f.res.body;
}

bool hat(const std::string& html, const std::string& text) { return html.find(text) != std::string::npos; }

}  // namespace

// The address the restart page returns to: host of the request with the new
// port; without network access 127.0.0.1 at the server, nothing elsewhere.
TEST(NeustartAdresse, HostPortUndNetzwerk) {
  struct Fall {
    std::string host;
    std::string von;
    bool netzwerk;
    std::string erwartet;
  };
  const std::vector<Fall> faelle = {
      {"servername:5000", "192.168.1.9", true, "http://servername:5001/"},
      {"servername", "192.168.1.9", true, "http://servername:5001/"},
      {"localhost:5000", "127.0.0.1", true, "http://localhost:5001/"},
      {"192.168.1.5:5000", "192.168.1.9", true, "http://192.168.1.5:5001/"},
      {"[::1]:5000", "::1", true, "http://[::1]:5001/"},
      {"[fe80::1]", "192.168.1.9", true, "http://[fe80::1]:5001/"},
      {"[fe80::1]:5000", "192.168.1.9", true, "http://[fe80::1]:5001/"},
      {"servername:5000", "127.0.0.1", false, "http://127.0.0.1:5001/"},
      {"[::1]:5000", "::1", false, "http://127.0.0.1:5001/"},
      {"servername:5000", "192.168.1.9", false, ""},
      // A browser at the server that used the network name is "another
      // computer" by its address.
      {"servername:5000", "192.0.2.2", false, ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.host + " von " + f.von + (f.netzwerk ? ", Netzwerk an" : ", Netzwerk aus"));
    FalscheAnfrage anfrage(f.host, f.von);
    Anfrage a(anfrage.req, anfrage.res);
    EXPECT_EQ(neustart_adresse(a, 5001, f.netzwerk), f.erwartet);
  }
}

// The restart page: window title, heading with its fallbacks, the port
// sentence, the address line, the update steps, and the stopped variant.
TEST(NeustartSeite, Varianten) {
  NeustartWerte w;
  w.automatisch = true;
  w.port = "5001";
  w.neu = "http://servername:5001/";
  w.programm = "/opt/taverdo/taverdo";
  std::string html = neustart_html(w);
  EXPECT_TRUE(hat(html, "<title>Neustart</title>")) << html;
  EXPECT_TRUE(hat(
      html, "<div class=\"card ok\" id=\"neustart\" data-neu=\"http://servername:5001/\" data-ziel=\"\""));
  EXPECT_TRUE(hat(html, "<h1 id=\"neustart-titel\">Einstellungen gespeichert</h1>"));
  EXPECT_TRUE(hat(html, "<p>Das Programm startet jetzt mit Port 5001 neu.</p>"));
  EXPECT_TRUE(
      hat(html,
          "<p>Adresse: <b><a href=\"http://servername:5001/\">http://servername:5001/</a></b> – bitte dieses "
          "Fenster offen lassen, bis „Fertig“ erscheint.</p>"));
  EXPECT_TRUE(
      hat(html, "<p id=\"zustand\"><b>Programm startet neu …</b> <span id=\"sekunden\">0</span> s</p>"));
  EXPECT_TRUE(hat(html,
                  "<p id=\"hinweis\" hidden>Das dauert ungewöhnlich lange. Programm manuell starten: "
                  "<b>/opt/taverdo/taverdo</b>"));
  EXPECT_TRUE(hat(html,
                  "Falls ein Virenscanner die Datei gemeldet hat: den Programmordner als Ausnahme eintragen "
                  "(siehe INSTALLATION.txt)."));
  EXPECT_TRUE(hat(html, "<script>"));
  EXPECT_FALSE(hat(html, "✅ Version"));
  EXPECT_FALSE(hat(html, "nur noch direkt am Server"));

  // No port: the sentence without it; a title replaces the heading.
  w.port.clear();
  w.titel = "Programm wird neu gestartet";
  w.text = "Ein <Hinweis> & mehr";
  html = neustart_html(w);
  EXPECT_TRUE(hat(html, "<h1 id=\"neustart-titel\">Programm wird neu gestartet</h1>"));
  EXPECT_TRUE(hat(html, "<p>Ein &lt;Hinweis&gt; &amp; mehr</p>"));
  EXPECT_TRUE(hat(html, "<p>Das Programm startet jetzt neu.</p>"));

  // Update mode: the message, the steps with the target version.
  w.titel.clear();
  w.text.clear();
  w.update = "Version 1.4.0 wird installiert.";
  w.ziel_version = "1.4.0";
  html = neustart_html(w);
  EXPECT_TRUE(hat(html, "<h1 id=\"neustart-titel\">Update wird installiert</h1>"));
  EXPECT_TRUE(hat(html, "<p>Version 1.4.0 wird installiert.</p>"));
  EXPECT_TRUE(hat(html, "data-ziel=\"1.4.0\""));
  EXPECT_TRUE(hat(html, "<li>✅ Version 1.4.0 heruntergeladen und Prüfsumme kontrolliert</li>"));
  EXPECT_TRUE(hat(html, "<li>✅ Datenbank gesichert, Programmdatei ausgetauscht</li>"));
  EXPECT_TRUE(hat(html, "<li id=\"schritt-start\">⏳ Programm startet neu …</li>"));
  EXPECT_TRUE(hat(html, "<li id=\"schritt-fertig\" hidden></li>"));

  // No address to return to: only the note, no waiting.
  w = NeustartWerte{};
  w.automatisch = true;
  w.port = "5001";
  html = neustart_html(w);
  EXPECT_TRUE(hat(html, "<p>Das Programm startet jetzt mit Port 5001 neu.</p>"));
  EXPECT_TRUE(hat(html, "<p>Die App ist jetzt nur noch direkt am Server erreichbar.</p>"));
  EXPECT_FALSE(hat(html, "Adresse:"));
  EXPECT_FALSE(hat(html, "<script>"));

  // Stopped: heading and text, nothing more.
  w = NeustartWerte{};
  w.titel = "Programm beendet";
  w.text = "Das Programm wurde beendet.";
  w.beendet = true;
  html = neustart_html(w);
  EXPECT_TRUE(hat(html, "<h1 id=\"neustart-titel\">Programm beendet</h1>"));
  EXPECT_TRUE(hat(html, "<p>Das Programm wurde beendet.</p>"));
  EXPECT_FALSE(hat(html, "startet jetzt"));
  EXPECT_FALSE(hat(html, "<script>"));
  EXPECT_FALSE(hat(html, "nur noch direkt am Server"));
}

// The cards on the setup page with network access on (the default): the
// address for the users, the fallback IPv4 address with the saved port, the
// shortcut link, the closed server form, and the restart and stop block.
TEST(EinrichtungKarten, NetzwerkAn) {
  TestServer s;
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string adresse = "http://" + plattform::rechnername() + ":" + std::to_string(s.port()) + "/";
  EXPECT_TRUE(im_body(r, "<h2>So kommen die Benutzer zum Verzeichnis</h2>")) << r->body;
  EXPECT_TRUE(im_body(r, "<p>Adresse für die Mitarbeiter-PCs: <b>" + adresse + "</b>")) << r->body;
  if (auto ip = server_ip()) {
    EXPECT_TRUE(
        im_body(r, "<span class=\"muted\">Falls der Servername im Netzwerk nicht gefunden wird: <b>http://" +
                       *ip + ":5000/</b></span>"))
        << r->body;
  } else {
    EXPECT_FALSE(im_body(r, "Falls der Servername"));
  }
  EXPECT_FALSE(im_body(r, "nur direkt an diesem Rechner erreichbar"));
  EXPECT_TRUE(im_body(
      r, "<a class=\"btn secondary\" href=\"/verknuepfung.url\">Desktop-Verknüpfung herunterladen</a>"));
  EXPECT_TRUE(
      im_body(r,
              "<span class=\"muted\">– die Datei „Taverdo.url“ auf den Desktop ziehen (jeder Benutzer "
              "einmal; auch per E-Mail verteilbar).</span>"));

  EXPECT_TRUE(im_body(r, "<details class=\"card\">\n<summary>Server (Port, Erreichbarkeit)</summary>"))
      << r->body;
  EXPECT_TRUE(im_body(r,
                      "onsubmit=\"return confirm('Speichern? Bei Änderungen startet das Programm neu, die "
                      "Adresse kann sich ändern.')\""));
  EXPECT_TRUE(im_body(r,
                      "<input type=\"number\" id=\"server_port\" name=\"port\" value=\"5000\" min=\"1024\" "
                      "max=\"65535\" required>"));
  EXPECT_TRUE(
      im_body(r, "<input type=\"checkbox\" name=\"netzwerk\" value=\"1\" checked> Im Netzwerk erreichbar"));
  EXPECT_TRUE(im_body(r, "<button type=\"submit\" class=\"secondary\">Speichern</button>"));
  EXPECT_TRUE(
      im_body(r, "Danach die Desktop-Verknüpfungen der Benutzer neu verteilen, wenn sich der Port ändert."));

  // The test folder has no development marker: a packaged run, at the server.
  EXPECT_TRUE(im_body(r, "<h3>Programm</h3>")) << r->body;
  EXPECT_TRUE(
      im_body(r,
              "onsubmit=\"return confirm('Programm jetzt neu starten? Es ist dann für etwa eine halbe "
              "Minute nicht erreichbar.')\""));
  EXPECT_TRUE(im_body(r,
                      "<input type=\"hidden\" name=\"aktion\" value=\"neustart\">\n<button type=\"submit\" "
                      "class=\"secondary\">Programm neu starten</button>"));
  EXPECT_TRUE(
      im_body(r,
              "onsubmit=\"return confirm('Programm wirklich beenden? Danach kann niemand mehr mit dem "
              "Verzeichnis arbeiten. Es läuft erst wieder nach einem Server-Neustart (Autostart) oder "
              "nach einem Doppelklick auf " +
                  PROGRAMMDATEI_WORT_TEXT + ".')\""));
  EXPECT_TRUE(im_body(r,
                      "<input type=\"hidden\" name=\"aktion\" value=\"beenden\">\n<button type=\"submit\" "
                      "class=\"danger\">Programm beenden</button>"));
  EXPECT_TRUE(
      im_body(r,
              "<p class=\"muted\">Nach „Programm beenden“ läuft es erst wieder nach einem "
              "Server-Neustart (wenn der Autostart eingerichtet ist) oder nach einem Doppelklick auf " +
                  programm_datei() + ".</p>"));
}

// Network access saved as off: the error box instead of the address, the
// form with the saved port and the box unticked.
TEST(EinrichtungKarten, NetzwerkAus) {
  TestServer s;
  datei_schreiben(CONFIG_PATH(), "[server]\nport = 6123\nnetzwerk = nein\n");
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_TRUE(
      im_body(r,
              "<div class=\"err\">Das Programm ist derzeit nur direkt an diesem Rechner erreichbar. Für "
              "die Mitarbeiter-PCs unter „Server (Port, Erreichbarkeit)“ den Haken „Im Netzwerk "
              "erreichbar“ setzen.</div>"))
      << r->body;
  EXPECT_FALSE(im_body(r, "Adresse für die Mitarbeiter-PCs"));
  EXPECT_FALSE(im_body(r, "Falls der Servername"));
  EXPECT_TRUE(im_body(r, "href=\"/verknuepfung.url\""));
  EXPECT_TRUE(im_body(r, "name=\"port\" value=\"6123\""));
  EXPECT_TRUE(im_body(r, "<input type=\"checkbox\" name=\"netzwerk\" value=\"1\"> Im Netzwerk erreichbar"));
}

// From another computer the address card and the server form are there,
// the restart and stop block is not.
TEST(EinrichtungKarten, VonEinemAnderenRechnerOhneProgrammKnoepfe) {
  TestServer s;
  auto b = s.angemeldet();
  auto r = fremd_get(b, "/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "Adresse für die Mitarbeiter-PCs: <b>http://" + plattform::rechnername() + ":" +
                             std::to_string(s.port()) + "/</b>"))
      << r->body;
  EXPECT_TRUE(im_body(r, "<summary>Server (Port, Erreichbarkeit)</summary>"));
  EXPECT_FALSE(im_body(r, "<h3>Programm</h3>"));
  EXPECT_FALSE(im_body(r, "/einrichtung/programm"));
}
