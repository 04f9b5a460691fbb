// The database card of the administration page and the dialog button of the
// first-run form, as the browser receives them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "server/serverbetrieb.h"
#include "test_einrichtung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;

namespace {

// Matched word for word inside the form's confirm call, so any change to the question in the page
// has to be repeated here.
const char* FRAGE = "Datenbank wirklich wechseln? Danach ist eine neue Anmeldung nötig.";

// The card's HTML, from its opening tag to its end.
std::string karte(const httplib::Result& r) {
  // An empty string stands for both a failed request and a page without the card. Tests that look
  // into the card therefore assert that it is not empty first.
  if (!r) return {};
  const std::string h = entschaerft(r->body);
  // The tag is compared as a whole: with an additional open attribute it would no longer match,
  // which is how AmServer knows that the card starts closed.
  auto a = h.find("<details class=\"card\" id=\"datenbank\">");
  if (a == std::string::npos) return {};
  // The cut ends before the first closing tag after the card's start, so the closing tag is not
  // part of the result.
  return h.substr(a, h.find("</details>", a) - a);
}

// Header and value are matched as one string, so a value that stands in a different row does not
// count.
std::string zeile(const std::string& kopf, const std::string& wert) {
  return "<tr><th>" + kopf + "</th><td>" + wert + "</td></tr>";
}

}  // namespace

TEST(Datenbankkarte, AmServer) {
  TestServer s;
  TempOrdner anderswo;
  const std::string db = anderswo / "register.db";
  // The switch comes before the page request, so the card has to show this path and this origin
  // text.
  datenbank_aktivieren(db, "Startparameter (Verknüpfung)");
  auto b = s.angemeldet();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string k = karte(r);
  ASSERT_FALSE(k.empty());
  // The last card of the page, closed at first.
  const std::string h = entschaerft(r->body);
  // A missing server card fails here too: find then returns npos, the largest possible value,
  // which is not less than the card's position.
  EXPECT_LT(h.find("<summary>Server (Port, Erreichbarkeit)</summary>"), h.find(k));
  // The search starts one character behind the card's own opening tag; otherwise it would find the
  // card itself.
  EXPECT_EQ(h.find("<details class=\"card\"", h.find(k) + 1), std::string::npos);
  EXPECT_NE(k.find("<summary>Datenbank (für Fortgeschrittene)</summary>"), std::string::npos);

  for (const auto& [kopf, wert] :
       std::vector<std::tuple<std::string, std::string>>{{"Aktive Datenbank", db},
                                                         {"Festgelegt durch", "Startparameter (Verknüpfung)"},
                                                         {"Einstellungsdatei", CONFIG_PATH()},
                                                         {"Programmdatei", programm_datei()},
                                                         {"Programmordner", BASE_DIR()}}) {
    EXPECT_NE(k.find(zeile(kopf, wert)), std::string::npos) << kopf;
  }
  EXPECT_NE(k.find("action=\"/einrichtung/datenbank\""), std::string::npos);
  EXPECT_NE(k.find(std::string("return confirm('") + FRAGE + "')"), std::string::npos);
  // The word checked must follow the value directly. The pattern for the second option closes its
  // tag right after the value, which proves that it is not preselected.
  EXPECT_NE(k.find("name=\"art\" value=\"oeffnen\" checked> Vorhandene Datenbank öffnen"), std::string::npos);
  EXPECT_NE(k.find("name=\"art\" value=\"neu\"> Neue, leere Datenbank anlegen (Admins werden übernommen)"),
            std::string::npos);
  EXPECT_NE(k.find(">Pfad der Datenbank-Datei</label>"), std::string::npos);
  EXPECT_EQ(feldwert(k, "pfad"), db);
  EXPECT_NE(k.find("placeholder=\"z. B. C:\\Taverdo\\verzeichnis.db\""), std::string::npos);
  EXPECT_NE(k.find("onclick=\"zumDateidialog(this)\">Durchsuchen …</button>"), std::string::npos);
  EXPECT_NE(k.find("<button type=\"submit\" class=\"secondary\">Datenbank wechseln</button>"),
            std::string::npos);
  // The script behind the dialog button comes with the page.
  EXPECT_NE(h.find("function zumDateidialog(knopf)"), std::string::npos);
}

// The return of the dialog and errors pre-fill the card.
TEST(Datenbankkarte, VorbelegungAusDerAdresse) {
  TestServer s;
  auto b = s.angemeldet();
  const std::string aktiv = s.db_pfad();
  // Query, expected option, expected path. An unknown art falls back to oeffnen but keeps the
  // given path. An empty or absent path becomes the active file for oeffnen and stays empty for
  // neu.
  const std::vector<std::tuple<std::string, std::string, std::string>> faelle = {
      {"", "oeffnen", aktiv},
      {"?art=neu", "neu", ""},
      {"?art=neu&pfad=/srv/neu.db", "neu", "/srv/neu.db"},
      {"?art=oeffnen&pfad=", "oeffnen", aktiv},
      {"?art=irgendwas&pfad=/srv/alt.db", "oeffnen", "/srv/alt.db"},
  };
  for (const auto& [query, art, pfad] : faelle) {
    SCOPED_TRACE(query);
    auto r = b.get("/einrichtung" + query);
    const std::string k = karte(r);
    ASSERT_FALSE(k.empty());
    EXPECT_NE(k.find("name=\"art\" value=\"" + art + "\" checked"), std::string::npos);
    EXPECT_EQ(feldwert(k, "pfad"), pfad);
  }
}

TEST(Datenbankkarte, VomAnderenRechnerOhneDurchsuchen) {
  TestServer s;
  auto b = s.angemeldet();
  AndererRechner fremd(s.port());
  auto r = fremd.get("/einrichtung", cookie_kopf(b));
  const std::string k = karte(r);
  // This also stops the test after a failed request, before the body is read through r below.
  ASSERT_FALSE(k.empty());
  EXPECT_NE(k.find("action=\"/einrichtung/datenbank\""), std::string::npos) << "getippt geht von überall";
  // Only the button and its script depend on where the request comes from; the form itself stays.
  EXPECT_EQ(k.find("Durchsuchen"), std::string::npos);
  EXPECT_EQ(entschaerft(r->body).find("function zumDateidialog"), std::string::npos);
}

TEST(Datenbankkarte, ErstformularMitDialogknopf) {
  TestServer s(false);
  auto b = s.browser();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  const std::string h = entschaerft(r->body);
  const auto form = h.find("action=\"/einrichtung/erst\"");
  const auto knopf = h.find(
      "<button type=\"button\" class=\"link\" data-art=\"neu\" onclick=\"zumDateidialog(this)\">Anderen Ort "
      "wählen …</button>");
  ASSERT_NE(form, std::string::npos);
  ASSERT_NE(knopf, std::string::npos);
  EXPECT_LT(form, knopf);
  // Together with the neighbouring checks this fixes the order: form start, path field, button,
  // form end.
  EXPECT_LT(h.find("name=\"pfad\"", form), knopf) << "neben dem Pfadfeld";
  EXPECT_LT(knopf, h.find("</form>", form));
  EXPECT_NE(h.find("function zumDateidialog(knopf)"), std::string::npos);
  EXPECT_TRUE(karte(r).empty()) << "keine Datenbank-Karte bei der Ersteinrichtung";
}

// A usable database without users keeps its file: no place to choose.
TEST(Datenbankkarte, ErstformularOhneDialogknopfBeiVorhandenerDatenbank) {
  TestServer s(true);
  auto b = s.browser();
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  // Without this check, the missing button below could also come from an entirely different page.
  EXPECT_TRUE(enthaelt_text(r, "<h1>Ersteinrichtung</h1>"));
  EXPECT_FALSE(enthaelt_text(r, "Anderen Ort wählen"));
}
