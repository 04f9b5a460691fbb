// Compression of the answers over real HTTP: a long page leaves gzip-coded
// when the browser asks for gzip and inflates to the very page sent without
// it; short answers, clients without gzip (Brotli only, gzip;q=0) and
// binary downloads leave uncompressed. And the Accept-Encoding rule.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/text.h"
#include "hilfe/gzip.h"
#include "hilfe/testserver.h"
#include "server/kompression.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// A company with enough activities for a page of many kilobytes.
void register_anlegen(const TestServer& s) {
  auto con = s.db();
  con.ausfuehren("INSERT INTO mandant (name, rolle, created) VALUES ('Firma & Söhne', 'Verantwortlicher', "
                 "'2025-01-01T00:00:00')");
  for (int i = 0; i < 40; ++i)
    con.ausfuehren("INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, updated) VALUES (1, ?, ?, "
                   "'2025-01-01T00:00:00')",
                   {"V-" + std::to_string(100 + i), "Tätigkeit \"" + std::to_string(i) + "\" 🙂"});
  con.commit();
}

// GET with exactly these headers, the body as it came over the wire.
httplib::Result roh_holen(const Browser& b, const std::string& pfad, const std::string& accept) {
  httplib::Client c("127.0.0.1", b.port);
  c.set_read_timeout(static_cast<time_t>(WARTEFRIST), 0);
  c.set_decompress(false);
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  httplib::Headers kopf{{"Cookie", cookie}};
  // An empty value stands for "no Accept-Encoding at all".
  kopf.emplace("Accept-Encoding", accept.empty() ? "identity" : accept);
  return c.Get(pfad, kopf);
}

}  // namespace

TEST(Kompression, AcceptEncoding) {
  struct Fall {
    const char* kopf;
    bool gzip;
  };
  for (const Fall& f : {Fall{"gzip, deflate, br", true}, {"br", false}, {"", false}, {"identity", false},
                        {"GZIP", true}, {"deflate, gzip;q=0.5", true}, {"gzip;q=0", false},
                        {"gzip; q=0.0, br", false}, {"*", true}, {"*;q=0", false}, {"br;q=1, gzip ;q=0.001", true},
                        {"x-gzip", false}}) {
    EXPECT_EQ(gzip_erlaubt(f.kopf), f.gzip) << f.kopf;
  }
}

TEST(Kompression, GzipGibtDenText) {
  for (const std::string& t : {std::string(), std::string("ä"), std::string(300000, '<') + "Ende 🙂"})
    EXPECT_EQ(gzip_entpacken(gzip(t)), t);
}

TEST(Kompression, LangeSeiteGzipKurzeUndBinaereNicht) {
  TestServer s;
  register_anlegen(s);
  Browser b = s.angemeldet();

  auto klar = roh_holen(b, "/mandant/1", "");
  ASSERT_TRUE(klar);
  ASSERT_EQ(klar->status, 200);
  EXPECT_FALSE(klar->has_header("Content-Encoding"));
  ASSERT_GT(klar->body.size(), KOMPRIMIEREN_AB);
  EXPECT_NE(klar->body.find("Tätigkeit &quot;7&quot; 🙂"), std::string::npos);

  auto gz = roh_holen(b, "/mandant/1", "gzip, deflate, br");
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gz->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(gz->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_LT(gz->body.size(), klar->body.size() / 3);
  EXPECT_TRUE(gzip_entpacken(gz->body) == klar->body);

  for (const char* ohne : {"br", "gzip;q=0"}) {
    auto r = roh_holen(b, "/mandant/1", ohne);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_header("Content-Encoding")) << ohne;
    EXPECT_TRUE(r->body == klar->body) << ohne;
  }

  // Short answers and downloads that are not text stay as they are.
  auto status = roh_holen(b, "/status", "gzip");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->has_header("Content-Encoding"));
  EXPECT_EQ(status->body.front(), '{');
  auto xlsx = roh_holen(b, "/mandant/1/export.xlsx", "gzip");
  ASSERT_TRUE(xlsx);
  EXPECT_FALSE(xlsx->has_header("Content-Encoding"));
  EXPECT_EQ(xlsx->body.substr(0, 2), "PK");
}

// Every header of an answer stands once, compressed or not: a long page, the
// short /status, the CSV download, a redirect (no body, no type) and an
// error page.
TEST(Kompression, JedeKopfzeileEinmal) {
  TestServer s;
  register_anlegen(s);
  Browser b = s.angemeldet();
  for (const char* pfad : {"/mandant/1", "/status", "/mandant/1/export.csv", "/", "/gibt-es-nicht"}) {
    for (const char* accept : {"gzip, deflate, br", ""}) {
      auto r = roh_holen(b, pfad, accept);
      ASSERT_TRUE(r) << pfad;
      std::map<std::string, int> anzahl;
      for (const auto& [name, wert] : r->headers) ++anzahl[lower_ascii(name)];
      for (const auto& [name, n] : anzahl) {
        if (name == "set-cookie") continue;
        EXPECT_EQ(n, 1) << pfad << " (" << accept << "): " << name;
      }
      if (!r->body.empty()) {
        EXPECT_EQ(anzahl["content-type"], 1) << pfad << " (" << accept << ")";
      }
    }
  }
}
