// Audits are ordered, and the latest one chosen, by the day their date
// denotes: a week date or a date in basic form sorts where its day belongs,
// not where its text would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annexes/audit.h"
#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

void audit_einfuegen(TestServer& s, const std::string& datum, const std::string& pruefer) {
  auto con = s.db();
  con.ausfuehren(
      "INSERT INTO audit (mandant_id, datum, art, pruefer, ergebnis, created) VALUES (1, ?, 'Internes Audit', ?, "
      "'Ohne Feststellungen', ?)",
      {datum, pruefer, now_iso()});
  con.commit();
}

// The auditors in the order the log's table shows them.
std::vector<std::string> reihenfolge(const std::string& html, const std::vector<std::string>& namen) {
  std::vector<std::pair<size_t, std::string>> pos;
  for (const auto& n : namen) pos.emplace_back(html.find("<td>" + n + "</td>"), n);
  std::sort(pos.begin(), pos.end());
  std::vector<std::string> r;
  for (const auto& [p, n] : pos)
    if (p != std::string::npos) r.push_back(n);
  return r;
}

}  // namespace

TEST(AuditReihenfolge, NachDemBezeichnetenTagNichtNachDemText) {
  Register reg;
  // As text (descending) the order would be "demnächst", 20250401,
  // 2025-W20-3, 2025-03-01; by day 2025-W20-3 (14.05.2025) is the latest.
  audit_einfuegen(reg.s, "2025-03-01", "Normalform");
  audit_einfuegen(reg.s, "2025-W20-3", "Wochenform");
  audit_einfuegen(reg.s, "demnächst", "Kein Datum");
  audit_einfuegen(reg.s, "20250401", "Grundform");
  const std::vector<std::string> erwartet = {"Wochenform", "Grundform", "Normalform", "Kein Datum"};

  auto con = reg.s.db();
  auto liste = audits(con, reg.mid);
  std::vector<std::string> pruefer;
  for (const auto& a : liste) pruefer.push_back(wert(a, "pruefer"));
  EXPECT_EQ(pruefer, erwartet);

  auto r = reg.b.get("/audits");
  ASSERT_TRUE(r);
  EXPECT_EQ(reihenfolge(r->body, erwartet), erwartet);
  EXPECT_TRUE(enthaelt(r->body, "<b>Letztes Audit:</b> 14.05.2025")) << r->body;

  // Due a year after the week-form audit: not overdue on 01.03.2026, which
  // an audit of 01.03.2025 as the latest would be.
  auto st = audit_status_aus(liste, Tag{2026, 3, 2});
  ASSERT_TRUE(st.faellig_am);
  EXPECT_EQ(iso_tag(*st.faellig_am), "2026-05-14");
  EXPECT_FALSE(st.ueberfaellig);
}
