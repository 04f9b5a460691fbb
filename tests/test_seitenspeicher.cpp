// The compressed parts of the company page and the print view are reused
// only while nothing has been written: after a save through the program,
// after a write by another program (a connection of its own, outside the
// program's writer queue) and after another user signs in, every page a
// browser gets with gzip is the very page it gets without, with the
// present data and its own user in the frame.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "hilfe/gzip.h"
#include "test_export_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The page with gzip (inflated) and without, of one browser.
struct Seiten {
  std::string gz, klar;
};
Seiten holen(const Browser& b, const std::string& weg) {
  httplib::Client c("127.0.0.1", b.port);
  c.set_decompress(false);
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  auto gz = c.Get(weg, {{"Cookie", cookie}, {"Accept-Encoding", "gzip"}});
  auto klar = c.Get(weg, {{"Cookie", cookie}, {"Accept-Encoding", "identity"}});
  EXPECT_TRUE(gz && klar);
  if (!gz || !klar) return {};
  EXPECT_EQ(gz->status, 200);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  return {gzip_entpacken(gz->body), klar->body};
}

// A write as another program makes it: its own SQLite connection, nothing
// of the program in between.
void fremd_schreiben(const TestServer& s, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(s.db_pfad().c_str(), &h), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close(h);
}

}  // namespace

TEST(Seitenspeicher, NieEinVeralteterStandNieEinFremderRahmen) {
  TestServer s;
  const auto mid = firma_anlegen(s);
  for (int i = 0; i < 30; ++i)
    taetigkeit_anlegen(
        s, mid, {{"nr", "V-" + std::to_string(100 + i)}, {"bezeichnung", "Tätigkeit " + std::to_string(i)}});
  Browser admin = s.angemeldet();
  for (int k = 0; k < 2; ++k) {
    const std::string weg = pfad(mid, k == 0 ? "" : "/druck");
    const std::string geaendert = std::to_string(7 + 10 * k), geloescht = std::to_string(8 + 10 * k);
    SCOPED_TRACE(weg);
    // Twice: built, then reused.
    for (int runde = 0; runde < 2; ++runde) {
      const Seiten p = holen(admin, weg);
      EXPECT_TRUE(p.gz == p.klar);
      EXPECT_NE(p.gz.find("Tätigkeit " + geaendert + "<"), std::string::npos);
    }
    // A save through the program.
    auto r =
        admin.post(pfad(mid, "/bearbeiten"), {{"name", "Neuer Name " + weg}, {"rolle", "Verantwortlicher"}});
    ASSERT_TRUE(r);
    Seiten p = holen(admin, weg);
    EXPECT_TRUE(p.gz == p.klar);
    EXPECT_NE(p.gz.find("Neuer Name " + weg), std::string::npos);
    // Another program writes, in the rows and in the company.
    fremd_schreiben(s, "UPDATE verarbeitung SET bezeichnung = 'Von außen " + weg + "' WHERE nr = 'V-1" +
                           (geaendert.size() < 2 ? "0" : "") + geaendert + "'");
    p = holen(admin, weg);
    EXPECT_TRUE(p.gz == p.klar);
    EXPECT_NE(p.gz.find("Von außen " + weg), std::string::npos);
    EXPECT_EQ(p.gz.find("Tätigkeit " + geaendert + "<"), std::string::npos);
    EXPECT_NE(p.gz.find("Tätigkeit " + geloescht + "<"), std::string::npos);
    fremd_schreiben(s, "DELETE FROM verarbeitung WHERE nr = 'V-1" +
                           std::string(geloescht.size() < 2 ? "0" : "") + geloescht + "'");
    p = holen(admin, weg);
    EXPECT_TRUE(p.gz == p.klar);
    EXPECT_EQ(p.gz.find("Tätigkeit " + geloescht + "<"), std::string::npos);
    // Another user gets the same register in a frame of their own.
    Browser maria = s.angemeldet("maria", "geheim123", false);
    const Seiten m = holen(maria, weg);
    EXPECT_TRUE(m.gz == m.klar);
    EXPECT_NE(m.gz.find("maria"), std::string::npos);
    EXPECT_NE(m.gz.find("Von außen " + weg), std::string::npos);
    const Seiten a = holen(admin, weg);
    EXPECT_TRUE(a.gz == a.klar);
    EXPECT_EQ(a.gz.find(">maria<"), std::string::npos);
  }
}
