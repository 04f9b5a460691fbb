// A gzip answer from pieces compressed on their own: whatever the pieces
// (empty ones, slices of many kilobytes, bytes of every value), the member
// inflates with a standard reader to their texts in order, and the print
// view a browser gets with gzip is the very page it gets without, also when
// the register holds bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "hilfe/gzip.h"
#include "server/gzip_teile.h"
#include "test_export_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

std::string zufallstext(std::mt19937& z, size_t n) {
  std::string t(n, '\0');
  for (auto& c : t) c = static_cast<char>(z() % 4 ? 'a' + z() % 6 : z() % 256);
  return t;
}

}  // namespace

TEST(GzipTeile, StueckeErgebenIhrenTextInDerReihenfolge) {
  std::mt19937 z(7);
  // Empty pieces, short ones, one over several slices, repeated text
  // (matches that a piece must not look for in the one before it).
  const std::vector<std::vector<std::string>> faelle = {
      {},
      {""},
      {"", "", ""},
      {"<html>", zufallstext(z, 200000), "</html>"},
      {std::string(100000, 'x'), std::string(100000, 'x'), ""},
      {zufallstext(z, 10), "", zufallstext(z, 70000), zufallstext(z, 3)},
  };
  for (size_t f = 0; f < faelle.size(); ++f) {
    std::vector<GzipTeil> teile(faelle[f].size());
    std::string erwartet;
    for (size_t i = 0; i < teile.size(); ++i) {
      // Appended in uneven bites, as a page writes its blocks.
      const std::string& t = faelle[f][i];
      for (size_t p = 0; p < t.size(); p += 1 + p % 5000)
        teile[i].anhaengen(std::string_view(t).substr(p, 1 + p % 5000));
      teile[i].abschliessen();
      EXPECT_EQ(teile[i].text(), t) << f << "/" << i;
      erwartet += t;
    }
    std::vector<const GzipTeil*> folge;
    for (const auto& t : teile) folge.push_back(&t);
    bool ende = false;
    EXPECT_TRUE(gzip_entpacken(gzip_aus_teilen(folge), &ende) == erwartet) << f;
    EXPECT_TRUE(ende) << f;
    // Another order gives the other text, still one valid member.
    if (folge.size() > 1) {
      std::swap(folge.front(), folge.back());
      std::string anders = faelle[f].back();
      for (size_t i = 1; i + 1 < faelle[f].size(); ++i) anders += faelle[f][i];
      anders += faelle[f].front();
      EXPECT_TRUE(gzip_entpacken(gzip_aus_teilen(folge), &ende) == anders) << f;
      EXPECT_TRUE(ende) << f;
    }
  }
}

TEST(GzipTeile, DruckansichtMitGzipIstDieSeiteOhne) {
  TestServer s;
  // Bytes that are not UTF-8 in the company's name (title, master data) and
  // in fields of the activities, the register long enough for many slices.
  const auto mid = firma_anlegen(s, {{"name", "Firma \xC3 & S\xF6hne"},
                                     {"anschrift",
                                      "Stra\xDF"
                                      "e 1"}});
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 60; ++i)
    ids.push_back(taetigkeit_anlegen(
        s, mid,
        {{"nr", "V-" + std::to_string(100 + i)},
         {"bezeichnung", i % 7 == 3 ? "Kaputt \xE2\x82" : "Tätigkeit \"" + std::to_string(i) + "\" 🙂"},
         {"zweck", i % 5 == 1 ? std::string("Ende \xFF") : std::string(300, 'z')},
         {"notizen", std::string(i * 40, 'n')}}));
  vertrag_anlegen(s, mid, {{"dienstleister", "Hoster \xC0 GmbH"}, {"status", "Aktiv"}}, ids);
  audit_anlegen(s, mid, {{"datum", "2025-03-01"}, {"art", "intern"}, {"pruefer", "P\xE4"}});
  Browser b = s.angemeldet();
  httplib::Client c("127.0.0.1", b.port);
  c.set_decompress(false);
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  const std::string weg = pfad(mid, "/druck");
  auto klar = c.Get(weg, {{"Cookie", cookie}, {"Accept-Encoding", "identity"}});
  auto gz = c.Get(weg, {{"Cookie", cookie}, {"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(klar && gz);
  ASSERT_EQ(klar->status, 200);
  ASSERT_EQ(gz->status, 200);
  EXPECT_FALSE(klar->has_header("Content-Encoding"));
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gz->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_FALSE(gz->has_header("X-Taverdo-Textlaenge"));
  ASSERT_GT(klar->body.size(), 150000u);
  EXPECT_TRUE(utf8_gueltig(klar->body));
  bool ende = false;
  EXPECT_TRUE(gzip_entpacken(gz->body, &ende) == klar->body);
  EXPECT_TRUE(ende);
}
