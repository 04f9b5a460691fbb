// Reading a company's activities in register order (nr as text, then id) in
// two steps: the same rows in the same order as one sorted query, for a
// register whose numbers are nowhere near the order of the ids.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hilfe/testserver.h"
#include "register/reihenfolge.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

std::int64_t firma(db::Verbindung& con, const std::string& name) {
  con.ausfuehren("INSERT INTO mandant (name, rolle, created) VALUES (?, 'Verantwortlicher', '2025-01-01T00:00:00')",
                 {name});
  return con.letzte_id();
}

void taetigkeit(db::Verbindung& con, std::int64_t mid, const std::string& nr, const std::string& bezeichnung) {
  con.ausfuehren(
      "INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, zweck, updated) VALUES (?, ?, ?, ?, "
      "'2025-01-01T00:00:00')",
      {mid, nr, bezeichnung, "Zweck von " + bezeichnung});
}

}  // namespace

TEST(Reihenfolge, WieEineSortierteAbfrage) {
  TestServer s;
  auto con = s.db();
  const auto a = firma(con, "A"), b = firma(con, "B");
  // Numbers in random order, some given twice, some empty, some beyond
  // ASCII; the other company's rows in between.
  std::mt19937 zufall(7);
  const std::vector<std::string> vorsatz = {"V-", "V-0", "Ä-", "", "v-", "V-1"};
  for (int i = 0; i < 400; ++i) {
    std::string nr = vorsatz[zufall() % vorsatz.size()] + std::to_string(zufall() % 150);
    if (i % 37 == 0) nr.clear();
    taetigkeit(con, i % 5 == 0 ? b : a, nr, "T" + std::to_string(i));
  }
  // A number a foreign writer stored as an integer is compared as text.
  con.ausfuehren("UPDATE verarbeitung SET nr = 1000 WHERE id = (SELECT MAX(id) FROM verarbeitung WHERE mandant_id = ?)",
                 {a});
  con.commit();

  const auto erwartet = datensaetze(
      con, "SELECT * FROM verarbeitung WHERE mandant_id = ? ORDER BY CAST(nr AS TEXT), id", {a});
  ASSERT_EQ(erwartet.size(), 320u);
  size_t gemeldet = 0;
  std::vector<Datensatz> gelesen;
  verarbeitungen_geordnet(
      con, a, [&](const Datensatz& e) { gelesen.push_back(e); }, [&](size_t n) { gemeldet = n; });
  EXPECT_EQ(gemeldet, erwartet.size());
  ASSERT_EQ(gelesen.size(), erwartet.size());
  for (size_t i = 0; i < erwartet.size(); ++i) EXPECT_TRUE(gelesen[i] == erwartet[i]) << "Zeile " << i;
  EXPECT_EQ(verarbeitungen_geordnet(con, a).size(), erwartet.size());

  // The ids are not in register order, or the test would show nothing.
  std::vector<std::string> ids;
  for (const auto& e : erwartet) ids.push_back(wert(e, "id"));
  EXPECT_FALSE(std::is_sorted(ids.begin(), ids.end(),
                              [](const std::string& x, const std::string& y) { return std::stoll(x) < std::stoll(y); }));
}

TEST(Reihenfolge, FirmaOhneVerarbeitungen) {
  TestServer s;
  auto con = s.db();
  const auto a = firma(con, "Leer");
  con.commit();
  size_t gemeldet = 99, zeilen = 0;
  verarbeitungen_geordnet(
      con, a, [&](const Datensatz&) { ++zeilen; }, [&](size_t n) { gemeldet = n; });
  EXPECT_EQ(gemeldet, 0u);
  EXPECT_EQ(zeilen, 0u);
}
