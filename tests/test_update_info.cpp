// Reading and validating the update information: the JSON and the web-page
// form, the version comparison, the address test and the decoding of HTML
// character references.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "update/adresse.h"
#include "update/html_zeichen.h"
#include "update/info.h"
#include "update/version.h"

using namespace taverdo;

namespace {

// Runs tables of inputs through free functions and compares the results with expected values; no
// server, file or network takes part. Reading turns a document into a map of keys and values, and
// validation takes such a map together with the address it came from and yields an optional
// result. The two are tested apart: a version such as "1.4 beta" is read as it stands and refused
// only by validation. The constants below feed both steps. Each table loop puts its case into the
// failure trace and uses EXPECT, so one failing row does not hide the rows after it.
const std::string SUMME = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
const std::string QUELLE = "https://www.taverdo.at/update/";
const std::string DOWNLOAD = "https://www.taverdo.at/dl/Taverdo-1.4.0.zip";

using Werte = std::map<std::string, std::string>;

// Serves as the expected result of reading and as the valid starting point for validation. It
// copies DOWNLOAD and SUMME, so it has to stay below them: objects in one source file are
// initialised in the order of their definition.
const Werte ERWARTET = {{"version", "1.4.0"}, {"url", DOWNLOAD}, {"sha256", SUMME}};

}  // namespace

// The forms of the document that carry the same information, and the
// traps around them: other code blocks, older versions elsewhere on the
// page, scripts and styles, capitals, bold values, character references.
TEST(UpdateInfoLesen, FormenDesDokuments) {
  struct Fall {
    const char* name;
    std::string dokument;
    // The whole map is compared, so a surplus key fails as well: the unknown "x" and a "hinweis"
    // of null must be absent, not present with an empty value.
    Werte erwartet;
  };
  // In the case with several blocks, the first one (9.9.9) has no sha256 line and is passed over,
  // the second supplies all three values, and the third (2.0.0) comes too late although it has a
  // checksum. The paragraph with 1.2.0 lies outside the blocks and does not count. Without any
  // code block the whole page text is read, and a key counts only at the start of a line, which is
  // why the last case yields an empty map.
  const std::vector<Fall> faelle = {
      {"JSON",
       "{\"version\": \"1.4.0\", \"url\": \"" + DOWNLOAD + "\", \"sha256\": \"" + SUMME + "\", \"x\": 1}",
       ERWARTET},
      {"JSON mit BOM und Leerraum",
       "\xEF\xBB\xBF \n {\"version\": \"1.4.0\", \"url\": \"" + DOWNLOAD + "\", \"sha256\": \"" + SUMME +
           "\"}\n",
       ERWARTET},
      {"JSON mit Zahl als Version",
       "{\"version\": 2, \"url\": \"" + DOWNLOAD + "\", \"sha256\": \"" + SUMME + "\"}",
       {{"version", "2"}, {"url", DOWNLOAD}, {"sha256", SUMME}}},
      {"JSON mit null als Hinweis",
       "{\"version\": \"1.4.0\", \"url\": \"" + DOWNLOAD + "\", \"sha256\": \"" + SUMME +
           "\", \"hinweis\": null}",
       ERWARTET},
      {"JSON mit Hinweis",
       "{\"version\": \"1.4.0\", \"url\": \"" + DOWNLOAD + "\", \"sha256\": \"" + SUMME +
           "\", \"hinweis\": \"Schneller – „neu“\"}",
       {{"version", "1.4.0"}, {"url", DOWNLOAD}, {"sha256", SUMME}, {"hinweis", "Schneller – „neu“"}}},
      {"code-Block",
       "<html><body><h1>Update</h1><code>version: 1.4.0\nurl: " + DOWNLOAD + "\nsha256: " + SUMME +
           "\n</code></body></html>",
       ERWARTET},
      {"erster Block mit sha256-Zeile; ältere Version daneben",
       "<p>version: 1.2.0</p><code class=\"x\">version: 9.9.9</code>\n<pre><CODE>Version: 1.4.0<br>url: " +
           DOWNLOAD + "<br>sha256: " + SUMME +
           "</CODE></pre><code>version: 2.0.0<br>sha256: " + std::string(64, 'f') + "</code>",
       ERWARTET},
      {"ohne code-Block, Großbuchstaben, script und style übergangen",
       "<html><head><style>\nversion: 7.7.7\n</style><script type=\"x\">\nVERSION: 8.8.8\nurl: "
       "x\n</script></head>"
       "<body><p>Version: 1.4.0</p><p>URL: " +
           DOWNLOAD + "</p><p>SHA256: " + SUMME + "</p></body></html>",
       ERWARTET},
      {"Wert fett für sich hinter dem Schlüssel",
       "<code><b>version:</b>\n <b>1.4.0</b><br>url:<br><br>  <i>" + DOWNLOAD + "</i>  <br>sha256: <b>" +
           SUMME + "</b></code>",
       ERWARTET},
      {"Zeichenreferenzen und geschützte Leerzeichen",
       "<code>version:&nbsp;1.4.0\nurl: https://www.taverdo.at/dl?a=1&amp;b=2\nsha256 :" + SUMME +
           "\nhinweis: Gr&ouml;&szlig;ere &bdquo;Auswertung&ldquo; &ndash; schneller&#33; \n</code>",
       {{"version", "1.4.0"},
        {"url", "https://www.taverdo.at/dl?a=1&b=2"},
        {"sha256", SUMME},
        {"hinweis", "Größere „Auswertung“ – schneller!"}}},
      {"Wert endet am Zeilenende, Leerraum dahinter weg",
       "version: 1.4 beta  \r\nurl: " + DOWNLOAD + "\r\nsha256: " + SUMME + "\r\n",
       {{"version", "1.4 beta"}, {"url", DOWNLOAD}, {"sha256", SUMME}}},
      {"Schlüssel nur am Zeilenanfang", "<p>Die version: 1.4.0 kommt bald</p><p>versionen: 3</p>", {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(update_info_lesen(f.dokument), f.erwartet);
  }
}

// A JSON document with a syntax error fails with the parser's text.
TEST(UpdateInfoLesen, JsonFehlerMitTextDesParsers) {
  try {
    // The object breaks off after the comma, so the parser reaches the end of the input where it
    // needs another key.
    update_info_lesen("{\"version\": \"1.4.0\",");
    ADD_FAILURE() << "kein Fehler";
  } catch (const std::runtime_error& e) {
    // Only this fragment is required, which leaves position and wording of the parser's message
    // open.
    EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos) << e.what();
  }
}

// Validation: the form of version and checksum, and where the download may
// come from.
TEST(UpdateInfoPruefen, GueltigeUndUngueltigeAngaben) {
  struct Fall {
    const char* name;
    Werte werte;
    bool gueltig;
  };
  // Works on a copy, so the rows stay independent of each other. The assignment replaces an
  // existing value or adds a new key, as the "hinweis" case after the loop needs.
  auto mit = [](const std::string& k, const std::string& v) {
    Werte w = ERWARTET;
    w[k] = v;
    return w;
  };
  // Removes the key altogether, which is a different input from a key with an empty value.
  auto ohne = [](const std::string& k) {
    Werte w = ERWARTET;
    w.erase(k);
    return w;
  };
  const std::vector<Fall> faelle = {
      {"vollständig", ERWARTET, true},
      {"Version 2", mit("version", "2"), true},
      {"vier Gruppen", mit("version", "1.4.0.12"), true},
      {"Version mit Wort dahinter", mit("version", "1.4 beta"), false},
      {"fünf Gruppen", mit("version", "1.4.0.0.1"), false},
      {"Version mit v", mit("version", "v1.4"), false},
      {"Version mit Punkt am Ende", mit("version", "1.4."), false},
      {"Version mit Leerzeichen vorn", mit("version", " 1.4"), false},
      {"Prüfsumme 63 Zeichen", mit("sha256", SUMME.substr(1)), false},
      {"Prüfsumme 65 Zeichen", mit("sha256", SUMME + "0"), false},
      {"Prüfsumme mit Nicht-Hex", mit("sha256", SUMME.substr(1) + "g"), false},
      {"Download vom Host der Update-Adresse", mit("url", "https://www.taverdo.at/anders.zip"), true},
      {"Download vom zweiten Herstellernamen", mit("url", "https://TAVERDO.at/x.zip"), true},
      {"Download von anderem Host per HTTPS", mit("url", "https://example.com/x.zip"), false},
      {"Download per HTTP vom Hersteller", mit("url", "http://www.taverdo.at/x.zip"), false},
      {"Download per HTTP vom lokalen Testserver", mit("url", "http://127.0.0.1:8080/x.zip"), true},
      {"Download per FTP", mit("url", "ftp://www.taverdo.at/x.zip"), false},
      {"ohne Version", ohne("version"), false},
      {"ohne url", ohne("url"), false},
      {"ohne sha256", ohne("sha256"), false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto info = update_info_pruefen(f.werte, QUELLE);
    EXPECT_EQ(info.has_value(), f.gueltig);
    if (info) {
      EXPECT_EQ(info->version, f.werte.at("version"));
      // A missing "hinweis" does not make the information invalid; it arrives as an empty text.
      EXPECT_EQ(info->hinweis, "");
    }
  }
  Werte mit_hinweis = mit("hinweis", "Neu: Export");
  // ASSERT stops here on an empty result, since the next line dereferences it.
  ASSERT_TRUE(update_info_pruefen(mit_hinweis, QUELLE));
  EXPECT_EQ(update_info_pruefen(mit_hinweis, QUELLE)->hinweis, "Neu: Export");
}

// The update-information address is tested against itself: only the
// scheme rule counts, plain HTTP only for a local test server.
TEST(UpdateAdresse, UpdateAdresseGegenSichSelbst) {
  const std::vector<std::pair<std::string, bool>> faelle = {
      {"https://example.com/update", true},    {"HTTPS://WWW.TAVERDO.AT/update", true},
      {"http://www.taverdo.at/update", false}, {"http://127.0.0.1:4711/info.json", true},
      {"http://localhost/info", true},         {"http://LOCALHOST:80/info", true},
      {"http://127.0.0.2/info", false},        {"http://user@127.0.0.1.example.com/info", false},
      {"ftp://127.0.0.1/info", false},         {"127.0.0.1/info", false},
      {"https:///ohne-host", false},           {"https://example.com:99999/", false},
  };
  for (const auto& [url, ok] : faelle) {
    SCOPED_TRACE(url);
    EXPECT_EQ(update_adresse_ok(url, url), ok);
  }
}

TEST(UpdateAdresse, Zerlegen) {
  // One address with every part: the scheme becomes lower case, the host loses user data and
  // brackets, and the target keeps the query but drops the fragment, which is not sent to a
  // server.
  auto a = adresse_zerlegen("HTTPS://Nutzer:pw@[::1]:8443/a/b?x=1#teil");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->schema, "https");
  EXPECT_EQ(a->host, "::1");
  EXPECT_EQ(a->port, 8443);
  EXPECT_EQ(a->ziel, "/a/b?x=1");
  // Without a port the scheme supplies 80, and a query without a path gets the "/" that a request
  // target has to begin with.
  auto b = adresse_zerlegen("http://WWW.Taverdo.at?x");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host, "www.taverdo.at");
  EXPECT_EQ(b->port, 80);
  EXPECT_EQ(b->ziel, "/?x");
}

// Versions compare by their numbers; the longer of two otherwise equal
// sequences is newer; only four groups count.
TEST(Version, Vergleich) {
  struct Fall {
    const char* a;
    const char* b;
    bool neuer;
  };
  const std::vector<Fall> faelle = {
      {"1.3.10", "1.3.9", true},
      {"1.3.9", "1.3.10", false},
      {"1.4", "1.3.1", true},
      {"1.3.1", "1.3.1", false},
      {"1.3.1.0", "1.3.1", true},
      {"1.3.1", "1.3.1.0", false},
      {"1.3.01", "1.3.1", false},
      {"v1.3.2-beta", "1.3.1", true},
      {"", "0", false},
      {"x", "1.3.1", false},
      {"1.3.1.0.9", "1.3.1.0", false},
      {"1.3.99999999999999999999999", "1.3.1", true},
      {"2", "1.99.99.99", true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(f.a) + " gegen " + f.b);
    EXPECT_EQ(version_neuer(f.a, f.b), f.neuer);
  }
  // The groups are texts without leading zeros, so their size is not bound to an integer type;
  // words before the first digit are skipped.
  EXPECT_EQ(version_tupel("Version 01.02"), (std::vector<std::string>{"1", "2"}));
  // Text without digits becomes a single "0", which is why "" is not newer than "0" in the table
  // above.
  EXPECT_EQ(version_tupel("ohne"), (std::vector<std::string>{"0"}));
}

// Character references as a browser reads them.
TEST(HtmlZeichen, Dekodieren) {
  // Zero, surrogates and numbers above 10FFFF become U+FFFD, while 150 is read as Windows-1252 and
  // gives the en dash. Names match as far as possible: "&notin;" is one character, but "&notit;"
  // is "&not" followed by "it;". A name may also stand for two code points, as in the last but one
  // row. "&nbsp;" stays U+00A0 here, so trimming it around a value is left to the reading of the
  // document.
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"a &amp; b", "a & b"},
      {"&lt;code&gt;", "<code>"},
      {"&auml;&Ouml;&szlig;", "äÖß"},
      {"&ndash;&bdquo;&ldquo;&hellip;", "–„“…"},
      {"&#8211;&#x201E;&#X201c;", "–„“"},
      {"&#150;", "–"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"a&#1;b", "ab"},
      {"&amp", "&"},
      {"&ampx;", "&x;"},
      {"&notin;", "∉"},
      {"&notit;", "¬it;"},
      {"&unbekannt;", "&unbekannt;"},
      {"& und &; und &#; und &#x;", "& und &; und &#; und &#x;"},
      {"&nbsp;", "\xC2\xA0"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},
      {"Grüße &Auml;", "Grüße Ä"},
  };
  for (const auto& [ein, aus] : faelle) {
    SCOPED_TRACE(ein);
    EXPECT_EQ(html_dekodieren(ein), aus);
  }
}
