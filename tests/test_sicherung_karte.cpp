// The setup card "Sicherungen": what it tells before and after a backup, and
// where it stands among the cards.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "hilfe/testserver.h"
#include "sicherung/karte.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// A missing response counts as "not found", so an EXPECT_FALSE on it proves the text absent only
// after the response itself has been asserted.
bool enthaelt(const httplib::Result& r, const std::string& text) {
  return r && r->body.find(text) != std::string::npos;
}

}  // namespace

TEST(SicherungKarte, VorUndNachEinerSicherung) {
  TestServer s;
  auto b = s.angemeldet();
  const std::string ordner = s.ordner() / "sicherung";
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const auto karte = r->body.find("<div class=\"card\" id=\"sicherungen\">");
  ASSERT_NE(karte, std::string::npos);
  // find() returns npos, the largest value, for a missing id, so this fails both when "benutzer"
  // is absent and when it comes after the card.
  EXPECT_LT(r->body.find("id=\"benutzer\""), karte);
  EXPECT_GT(r->body.find("id=\"update\""), karte);
  EXPECT_TRUE(enthaelt(r, "<p>Noch keine Sicherung vorhanden.</p>"));
  EXPECT_TRUE(enthaelt(r, "<p>Aufbewahrt: <b>0 Sicherungen</b>, zusammen 0 Bytes, im Ordner " + ordner + "</p>"));
  // The expected text breaks off in mid-sentence; the wording after "kopieren" is not checked.
  EXPECT_TRUE(enthaelt(r, "<p><span class=\"badge warn\">Achtung</span> <b>Die Sicherungen liegen auf demselben "
                          "Laufwerk wie die Datenbank.</b> Fällt das Laufwerk aus, sind beide verloren. Den Ordner „" +
                              ordner + "“ regelmäßig an einen anderen Ort kopieren"));
  EXPECT_TRUE(enthaelt(r, "<form method=\"post\" action=\"/einrichtung/sicherung\"><button type=\"submit\">Jetzt "
                          "sichern</button></form>"));
  EXPECT_TRUE(enthaelt(r, "<a class=\"btn secondary\" href=\"/einrichtung/sicherung/datenbank\">Herunterladen</a>"));
  EXPECT_TRUE(enthaelt(r, "enctype=\"multipart/form-data\""));
  // With no backup there is no table, so its heading must be absent too.
  EXPECT_FALSE(enthaelt(r, "<th>Zeitpunkt</th>"));

  // The POST answers with the page itself, so the message and the refreshed card are both read
  // from this one body.
  r = b.post("/einrichtung/sicherung", {});
  ASSERT_TRUE(r);
  std::smatch m;
  // Group 1 is the file name, 2 to 6 are year, month, day, hour and minute; the seconds are
  // matched but not captured. The groups point into r->body, so r must keep this response until
  // they are copied.
  ASSERT_TRUE(std::regex_search(r->body, m,
                                std::regex("<div class=\"card ok\">Sicherung gespeichert: „" +
                                           als_muster(plattformpfad(ordner + "/")) + "(verzeichnis_manuell_(\\d{4})-(\\d\\d)-(\\d\\d)_(\\d\\d)(\\d\\d)\\d\\d\\.db)"
                                           "“\\.</div>")))
      << r->body;
  const std::string name = m[1];
  // The card shows the stamp day first and without seconds:
  // verzeichnis_manuell_2025-12-01_090000.db gives "01.12.2025 09:00".
  const std::string zeit = std::string(m[4]) + "." + std::string(m[3]) + "." + std::string(m[2]) + " " +
                           std::string(m[5]) + ":" + std::string(m[6]);
  // Taken from the file on disk, so the sizes on the card are compared with the real copy;
  // file_size throws if the file is not there.
  const auto groesse = fs::file_size(ordner + "/" + name);
  EXPECT_TRUE(enthaelt(r, "<p>Letzte Sicherung: <b>" + zeit + " (von Hand)</b></p>")) << r->body;
  EXPECT_TRUE(enthaelt(r, "<p>Aufbewahrt: <b>1 Sicherung</b>, zusammen " + groesse_text(groesse)));
  EXPECT_TRUE(enthaelt(r, "<tr>\n<td>" + zeit + "</td>\n<td>von Hand</td>\n<td>" + groesse_text(groesse) +
                              "</td>\n<td><div class=\"actions\" style=\"margin: 0\">\n<a href=\"/einrichtung/sicherung/datei/" + name +
                              "\">Herunterladen</a>"))
      << r->body;
  EXPECT_TRUE(enthaelt(r, "<input type=\"hidden\" name=\"name\" value=\"" + name + "\">"));
}

TEST(SicherungKarte, Groessen) {
  // Steps are 1024 with a decimal comma: 1023 is still bytes, 1536 / 1024 gives "1,5 KB". The ull
  // is needed because 3 << 30 does not fit a 32-bit int.
  const std::vector<std::pair<std::uintmax_t, std::string>> faelle = {
      {0, "0 Bytes"},          {1, "1 Byte"},       {1023, "1023 Bytes"},          {1024, "1,0 KB"},
      {1536, "1,5 KB"},        {5u << 20, "5,0 MB"}, {(3ull << 30) / 2, "1,5 GB"},
  };
  for (const auto& [bytes, text] : faelle) EXPECT_EQ(groesse_text(bytes), text) << bytes;
}
