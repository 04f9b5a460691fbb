// The running-number proposal, as the new-entry form shows it.
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

TEST(EditorNummer, VorschlagFolgtDerHoechstenGezaehltenNummer) {
  struct Fall {
    std::vector<std::string> vorhanden;
    std::string vorschlag;
  };
  const std::vector<Fall> faelle = {
      {{"V-007", "V-12", "X-99"}, "V-013"},
      {{" V-002"}, "V-003"},           // blanks around the number are trimmed
      {{"V-002\t"}, "V-003"},
      {{"v-5", "V-5a"}, "V-001"},      // lower case and trailing letters do not count
      {{}, "V-001"},
      {{"V-999"}, "V-1000"},
      {{"V-0009"}, "V-010"},          // leading zeros are only digits
      {{"V-000"}, "V-001"},
      {{"V-", "V--3", "V-3 4", "V-+4", "AV-50", ""}, "V-001"},
      {{"V-\xD9\xA1\xD9\xA2"}, "V-001"},  // Arabic-Indic digits are no digits here
      {{"V-18446744073709551615"}, "V-18446744073709551616"},  // beyond 64 bits
      {{"V-99999999999999999999999999"}, "V-100000000000000000000000000"},
      {{"V-1000", "V-999", "V-101"}, "V-1001"},  // compared as numbers, not as text
  };
  Register r;
  // Another company's numbers never count.
  verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-500"}});
  for (const auto& f : faelle) {
    auto mid = mandant_anlegen(r.s, "Firma");
    for (const auto& nr : f.vorhanden) verarbeitung_anlegen(r.s, mid, {{"nr", nr}, {"bezeichnung", "x"}});
    auto res = r.b.get("/mandant/" + std::to_string(mid) + "/neu");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(feldwert(res->body, "nr"), f.vorschlag) << ::testing::PrintToString(f.vorhanden);
  }
}

TEST(EditorNummer, GeloeschteHoechsteNummerWirdWiederVergeben) {
  Register r;
  verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-001"}});
  auto hoechste = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-002"}});
  ASSERT_EQ(r.b.post(v_pfad(hoechste, "loeschen"), {})->status, 302);
  EXPECT_EQ(feldwert(r.b.get(r.neu())->body, "nr"), "V-002");
}
