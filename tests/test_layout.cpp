// The common layout and the error page: what every page wears (language,
// viewport, title, icon, header, footer), the icon file at /favicon.ico, and
// the header's variants for signed-out users, users and administrators.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "hilfe/testserver.h"
#include "server/konsole.h"
#include "server/rahmen.h"
#include "server/vorlagen.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// The build puts the delivered icon beside the program file.
std::string geliefertes_symbol() { return (fs::path(TAVERDO_BINARY).parent_path() / "taverdo.ico").string(); }

// Exact substring search, so markup has to match the template to the last character, blanks and
// line breaks included.
bool enthaelt(const std::string& text, const std::string& teil) { return text.find(teil) != std::string::npos; }

// Reads a little-endian number by going from the last byte to the first and shifting each time:
// the bytes 00 01 give 1, then 1 * 256 + 0 = 256. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended into the upper bits, and at() throws instead of reading past a file
// cut short. More than 4 bytes do not fit the result.
uint32_t le(const std::string& d, size_t pos, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d.at(pos + static_cast<size_t>(i)));
  return v;
}

// What every page inside the layout must carry.
void layout_pruefen(const std::string& html, const std::string& titel) {
  EXPECT_TRUE(enthaelt(html, "<html lang=\"de\">"));
  EXPECT_TRUE(enthaelt(html, "<meta charset=\"utf-8\">"));
  EXPECT_TRUE(enthaelt(html, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
  // The title is compared with the finished HTML, so callers pass it as it appears there, already
  // escaped if it holds special characters.
  EXPECT_TRUE(enthaelt(html, "<title>" + titel + "</title>"));
  EXPECT_TRUE(enthaelt(html, std::string("<link rel=\"icon\" href=\"") + FAVICON + "\">"));
  EXPECT_TRUE(enthaelt(html, "<a href=\"/\">Taverdo</a> <span class=\"muted\">Art. 30 DSGVO</span>"));
  EXPECT_TRUE(enthaelt(html, "<footer class=\"noprint muted\">Taverdo 1.3.1 · " + copyright_text() + "</footer>"));
}

}  // namespace

// The server reads the icon from its own folder, so the test first copies the delivered one there.
// Checking the size before the copy gives a clear message when the build has not put the icon
// beside the program.
TEST(Layout, FaviconKommtAusDemProgrammordner) {
  TestServer s;
  std::string ico = datei_lesen(geliefertes_symbol());
  ASSERT_GT(ico.size(), 6u) << "taverdo.ico fehlt neben dem Programm";
  fs::copy_file(geliefertes_symbol(), s.ordner() / "taverdo.ico");

  auto b = s.browser();  // not signed in: the icon is open
  auto r = b.get("/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/x-icon");
  // 86400 seconds, one day.
  EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=86400");
  EXPECT_EQ(r->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis");
  // The value is not fixed by this test; it only has to be there.
  EXPECT_FALSE(r->get_header_value("X-Instanz").empty());
  EXPECT_EQ(r->body, ico);  // byte for byte, no text conversion on the way
}

// Walks the icon file by its format: a header of 6 bytes, one directory entry of 16 bytes per
// image, and the image data wherever the entry's length and offset point.
TEST(Layout, GeliefertesSymbolIstEineWindowsIconDatei) {
  std::string d = datei_lesen(geliefertes_symbol());
  ASSERT_GE(d.size(), 6u);
  EXPECT_EQ(le(d, 0, 2), 0u);  // reserved
  EXPECT_EQ(le(d, 2, 2), 1u);  // type: icon
  uint32_t n = le(d, 4, 2);
  // The directory has to fit before its entries are read: 4 images need at least 6 + 16 * 4 = 70
  // bytes.
  ASSERT_GE(d.size(), 6 + 16 * n);
  std::set<uint32_t> groessen;
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = 6 + 16 * i;
    // Width and height have one byte each, which ends at 255; the format therefore writes 256 as
    // 0.
    uint32_t breite = le(d, e, 1) ? le(d, e, 1) : 256;
    uint32_t hoehe = le(d, e + 1, 1) ? le(d, e + 1, 1) : 256;
    uint32_t laenge = le(d, e + 8, 4), versatz = le(d, e + 12, 4);
    EXPECT_EQ(breite, hoehe);
    // Added in 64 bits, because two large 32-bit values could wrap round to a small sum and pass.
    // It has to hold before the substr below, which would quietly return a shorter image.
    ASSERT_LE(static_cast<uint64_t>(versatz) + laenge, d.size()) << "Eintrag " << i << " reicht über das Dateiende";
    std::string bild = d.substr(versatz, laenge);
    // rfind with position 0 tests the beginning only: an image is stored either as a complete PNG,
    // known by its 8-byte signature, or as a bitmap without file header.
    if (bild.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
      // After the signature come 4 bytes of chunk length, so the name of the first chunk stands at
      // offset 12.
      EXPECT_EQ(bild.substr(12, 4), "IHDR");
    } else {
      // BITMAPINFOHEADER: colour and mask stacked, hence twice the height.
      ASSERT_GE(bild.size(), 40u);
      EXPECT_EQ(le(bild, 0, 4), 40u);
      EXPECT_EQ(le(bild, 4, 4), breite);
      EXPECT_EQ(le(bild, 8, 4), 2 * hoehe);
      // 32 bits per pixel, the reason for the factor 4 in the size below.
      EXPECT_EQ(le(bild, 14, 2), 32u);
      // The mask has one bit per pixel and each row is filled up to whole 32-bit words. For 48 x
      // 48: (48 + 31) / 32 = 2 words, 8 bytes a row, 384 bytes in all; with 40 + 9216 before it
      // the image has exactly 9640 bytes.
      size_t maske = ((breite + 31) / 32) * 4 * hoehe;
      EXPECT_EQ(bild.size(), 40 + breite * hoehe * 4 + maske);
    }
    groessen.insert(breite);
  }
  // Compared as a set, so the order of the images in the file does not matter, but a missing or an
  // additional size fails.
  EXPECT_EQ(groessen, (std::set<uint32_t>{16, 32, 48, 256}));
}

// The icon is deliberately not copied into the server's folder. The one beside the program must
// not be used in its place, and the 404 comes as a full page even for a visitor who is not signed
// in.
TEST(Layout, OhneSymboldateiNichtGefundenImLayout) {
  TestServer s;
  auto b = s.browser();
  auto r = b.get("/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis");
  layout_pruefen(r->body, "Nicht gefunden");
  EXPECT_TRUE(enthaelt(r->body, "<h1>Nicht gefunden</h1>"));
  EXPECT_TRUE(enthaelt(r->body, "<div class=\"err\">Diese Seite oder dieser Eintrag existiert nicht (mehr).</div>"));
}

TEST(Layout, FremdeHerkunftGibtVerweigertSeite) {
  TestServer s;
  auto b = s.browser();
  // The Origin header names a different host than the server's, and that has to be enough for a
  // 403 with the explanation below.
  auto r = b.post("/login", {{"name", "admin"}, {"passwort", "x"}}, {{"Origin", "http://fremd.example"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& html = r->body;
  layout_pruefen(html, "Zugriff verweigert");
  EXPECT_TRUE(enthaelt(html, "<h1>Zugriff verweigert</h1>"));
  EXPECT_TRUE(enthaelt(html,
                       "<div class=\"err\">Das Formular wurde von einer fremden Seite abgeschickt und deshalb "
                       "abgelehnt (Schutz vor Cross-Site-Request-Forgery). Bitte die Seite neu laden und erneut "
                       "versuchen.</div>"));
  EXPECT_TRUE(enthaelt(html, "<a href=\"/\">← Zur Startseite</a>"));
  // Signed out: no navigation, no sign-out form.
  EXPECT_FALSE(enthaelt(html, "<nav>"));
  EXPECT_FALSE(enthaelt(html, "/logout"));
}

// Renders the template directly, without a server, so that title and text can hold any special
// character.
TEST(Layout, FehlerseiteMaskiertTitelUndText) {
  Daten d;
  d.set("titel", "<b>T&T</b>");
  d.set("text", "Datei: C:\\a\"b'<script>.db");
  std::string html = rendern("fehler.html", d);
  EXPECT_TRUE(enthaelt(html, "<h1>&lt;b&gt;T&amp;T&lt;/b&gt;</h1>"));
  const std::string anfang = "<div class=\"err\">";
  // Finds the first closing div of the whole page; the cut below is right only as long as no other
  // div closes before the error box.
  auto a = html.find(anfang), e = html.find("</div>");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  std::string box = html.substr(a + anfang.size(), e - a - anfang.size());
  // None of the four raw characters may be left inside the box. The ampersand is not in the list
  // because the entities themselves begin with it.
  EXPECT_EQ(box.find_first_of("<>\"'"), std::string::npos) << box;
  EXPECT_TRUE(enthaelt(box, "Datei: C:\\a&quot;b")) << box;
  EXPECT_TRUE(enthaelt(box, "&lt;script&gt;.db")) << box;
}

// Over HTTP: the navigation a signed-in user and an administrator get on a
// real page, and none on the sign-in page.
TEST(Layout, NavigationJeRolleUeberHttp) {
  TestServer s;
  s.benutzer_anlegen("Eva", "geheim123", false);
  s.benutzer_anlegen("Chefin", "geheim123", true);
  {
    auto b = s.browser();
    auto r = b.get("/login");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(enthaelt(r->body, "<nav>"));
    EXPECT_FALSE(enthaelt(r->body, "action=\"/logout\""));
  }
  struct Fall {
    const char* name;
    bool admin;
  };
  for (const Fall& f : {Fall{"Eva", false}, Fall{"Chefin", true}}) {
    SCOPED_TRACE(f.name);
    auto b = s.angemeldet(f.name, "geheim123", f.admin);
    auto r = b.get("/passwort");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt(r->body, "<a href=\"/\">Verzeichnis</a>"));
    EXPECT_TRUE(enthaelt(r->body, std::string("title=\"Eigenes Passwort ändern\">") + f.name + "</a>"));
    EXPECT_TRUE(enthaelt(r->body, "<form method=\"post\" action=\"/logout\">"));
    // Comparing with the flag checks both directions: the link is there for the administrator and
    // missing for the ordinary user.
    EXPECT_EQ(enthaelt(r->body, "href=\"/einrichtung\""), f.admin);
    EXPECT_FALSE(enthaelt(r->body, "ist verfügbar."));
    EXPECT_TRUE(enthaelt(r->body, "Taverdo 1.3.1 · " + copyright_text()));
  }
}

// The header and the update notice per kind of visitor. The values are those
// kopfzeile() gives; signed-in state and update notice are set as the frame
// would for such a visitor.
TEST(Layout, KopfzeileJeBesucher) {
  // The first fields describe the visitor, the last three what the header has to show: the
  // navigation with the sign-out form, the link to the setup page and the update notice.
  struct Fall {
    const char* name;
    const char* benutzer;  // nullptr: signed out
    bool admin;
    bool update;
    bool nav, einrichtung, hinweis;
  };
  // The notice needs both an update and an administrator; the row of the user with an update shows
  // that the update alone is not enough.
  const Fall faelle[] = {
      {"abgemeldet", nullptr, false, false, false, false, false},
      {"benutzer", "Eva", false, false, true, false, false},
      {"benutzer_mit_update", "Eva", false, true, true, false, false},
      {"admin", "Chefin", true, false, true, true, false},
      {"admin_mit_update", "Chefin", true, true, true, true, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Daten d = kopfzeile();
    // For the signed-out visitor the key stays unset instead of being set to an empty name. The
    // check also keeps a null pointer out of the string.
    if (f.benutzer) d.set("angemeldet", f.benutzer);
    d.set("admin", f.admin);
    if (f.update) {
      Daten u;
      u.set("version", "1.4.0");
      d.set("update_hinweis", u);
    }
    d.set("inhalt", "<p id=\"inhalt\">Seite</p>");
    std::string html = rendern("base.html", d);

    layout_pruefen(html, "Taverdo");  // no page title: the program name
    EXPECT_TRUE(enthaelt(html, "<p id=\"inhalt\">Seite</p>"));
    EXPECT_EQ(enthaelt(html, "<a href=\"/toms\">TOMs</a>"), f.nav);
    EXPECT_EQ(enthaelt(html, "<a href=\"/av-vertraege\">AV-Verträge</a>"), f.nav);
    EXPECT_EQ(enthaelt(html, "<a href=\"/audits\">Audits</a>"), f.nav);
    EXPECT_EQ(enthaelt(html, "<form method=\"post\" action=\"/logout\"><button type=\"submit\" "
                             "class=\"link\">Abmelden</button></form>"),
              f.nav);
    if (f.benutzer) {
      EXPECT_TRUE(enthaelt(html, std::string("href=\"/passwort\" title=\"Eigenes Passwort ändern\">") + f.benutzer +
                                     "</a>"));
    }
    EXPECT_EQ(enthaelt(html, "<a href=\"/einrichtung\" title=\"Benutzer und Datenbank\">Einrichtung</a>"),
              f.einrichtung);
    EXPECT_EQ(enthaelt(html, "<div class=\"card ok noprint\">Version 1.4.0 ist verfügbar. "
                             "<a href=\"/einrichtung#update\">Jetzt aktualisieren →</a></div>"),
              f.hinweis);
  }
}

// The base template escapes title and user name, while the page content goes in as finished HTML,
// as the test before this one shows. Whoever fills the content has to escape it beforehand.
TEST(Layout, SeitentitelUndBenutzernameWerdenMaskiert) {
  Daten d = kopfzeile();
  d.set("titel", "Firma \"A&B\" <GmbH>");
  d.set("angemeldet", "<Eva>");
  d.set("inhalt", "");
  std::string html = rendern("base.html", d);
  EXPECT_TRUE(enthaelt(html, "<title>Firma &quot;A&amp;B&quot; &lt;GmbH&gt;</title>"));
  EXPECT_TRUE(enthaelt(html, "title=\"Eigenes Passwort ändern\">&lt;Eva&gt;</a>"));
  // Searches the whole page, so a second place that prints the name raw would fail too.
  EXPECT_FALSE(enthaelt(html, "<Eva>"));
}
