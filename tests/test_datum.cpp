// The date rule, the German date display and text shortening.
#include <gtest/gtest.h>

#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"

using namespace taverdo;

namespace {

struct DatumsFall {
  const char* text;
  bool gueltig;
  Tag tag;  // only when valid
};

const DatumsFall DATUMS_FAELLE[] = {
    // the six forms
    {"2025-03-01", true, {2025, 3, 1}},
    {"20250301", true, {2025, 3, 1}},
    {"2025-W09-6", true, {2025, 3, 1}},
    {"2025W096", true, {2025, 3, 1}},
    {"2025-W09", true, {2025, 2, 24}},  // without day: the Monday
    {"2025W09", true, {2025, 2, 24}},
    // ISO weeks across year ends
    {"2020-W01-1", true, {2019, 12, 30}},
    {"2020-W01", true, {2019, 12, 30}},
    {"2026-W53", true, {2026, 12, 28}},
    {"2026-W53-7", true, {2027, 1, 3}},
    {"2020-W53-5", true, {2021, 1, 1}},
    {"2025-W53", false, {}},
    {"2025-W52-7", true, {2025, 12, 28}},
    {"2025-W01-1", true, {2024, 12, 30}},
    {"2025-W00", false, {}},
    {"2025-W01-0", false, {}},
    {"2025-W01-8", false, {}},
    // existing and non-existing days
    {"2024-02-29", true, {2024, 2, 29}},
    {"2000-02-29", true, {2000, 2, 29}},
    {"1900-02-29", false, {}},
    {"2025-02-29", false, {}},
    {"2025-02-30", false, {}},
    {"2025-04-31", false, {}},
    {"2025-12-31", true, {2025, 12, 31}},
    {"2025-13-01", false, {}},
    {"2025-00-10", false, {}},
    {"2025-01-00", false, {}},
    {"0001-01-01", true, {1, 1, 1}},
    {"9999-12-31", true, {9999, 12, 31}},
    {"9999-W52-5", true, {9999, 12, 31}},
    {"9999-W52-6", false, {}},  // would be in the year 10000
    // the year 0000
    {"0000-01-01", false, {}},
    {"00000101", false, {}},
    {"0000-W01-1", false, {}},
    // nothing else
    {"", false, {}},
    {" 2025-03-01", false, {}},
    {"2025-03-01 ", false, {}},
    {"2025-03-01\n", false, {}},
    {"2025-03-01T10:00:00", false, {}},
    {"2025-03-01 10:00", false, {}},
    {"2025-03", false, {}},
    {"202503", false, {}},
    {"2025", false, {}},
    {"2025-060", false, {}},  // ordinal dates
    {"2025060", false, {}},
    {"2025-0301", false, {}},  // mixed separators
    {"202503-01", false, {}},
    {"2025-W096", false, {}},
    {"2025W09-6", false, {}},
    {"2025-w09-6", false, {}},
    {"2025/03/01", false, {}},
    {"01.03.2025", false, {}},
    {"+2025-03-01", false, {}},
    {"2025-3-1", false, {}},
    {"25-03-01", false, {}},
    {"12025-03-01", false, {}},
    {"2025-03-1a", false, {}},
    {"２０２５-03-01", false, {}},  // full-width digits are not ASCII
    {"bald", false, {}},
};

TEST(Datum, RegelNachTabelle) {
  for (const auto& f : DATUMS_FAELLE) {
    auto t = datum_lesen(f.text);
    EXPECT_EQ(t.has_value(), f.gueltig) << f.text;
    EXPECT_EQ(ist_datum(f.text), f.gueltig) << f.text;
    if (t && f.gueltig) {
      EXPECT_EQ(*t, f.tag) << f.text;
    }
  }
}

TEST(Datum, TageSeitEpocheUndZurueck) {
  EXPECT_EQ(tage_seit_epoche({1970, 1, 1}), 0);
  EXPECT_EQ(tage_seit_epoche({1969, 12, 31}), -1);
  EXPECT_EQ(tage_seit_epoche({2000, 3, 1}), 11017);
  EXPECT_EQ(tage_seit_epoche({2025, 3, 1}) - tage_seit_epoche({2024, 3, 1}), 365);
  EXPECT_EQ(tage_seit_epoche({2024, 3, 1}) - tage_seit_epoche({2023, 3, 1}), 366);
  // Each year is as long as the leap-year rule says, over the whole range.
  for (int j = 1; j <= 9999; ++j) {
    bool schalt = (j % 4 == 0 && j % 100 != 0) || j % 400 == 0;
    ASSERT_EQ(tage_seit_epoche({j + 1, 1, 1}) - tage_seit_epoche({j, 1, 1}), schalt ? 366 : 365) << j;
    ASSERT_EQ(tag_aus_tagen(tage_seit_epoche({j, 3, 1}) - 1), (Tag{j, 2, schalt ? 29 : 28})) << j;
  }
  // Every day around two century years survives the round trip and follows its predecessor.
  for (int start : {1, 1896, 2096}) {
    long long anfang = tage_seit_epoche({start, 1, 1});
    Tag vorher = tag_aus_tagen(anfang - 1);
    for (long long z = anfang; z < anfang + 8 * 366; ++z) {
      Tag t = tag_aus_tagen(z);
      ASSERT_EQ(tage_seit_epoche(t), z);
      ASSERT_LT(vorher, t);
      ASSERT_TRUE(t.tag == 1 || t == (Tag{vorher.jahr, vorher.monat, vorher.tag + 1}));
      vorher = t;
    }
  }
  EXPECT_EQ(tag_aus_tagen(tage_seit_epoche({1, 1, 1}) - 1), (Tag{0, 12, 31}));
}

TEST(Datum, Deutsch) {
  const std::pair<const char*, const char*> FAELLE[] = {
      {"2025-03-01", "01.03.2025"},
      {"20250301", "01.03.2025"},
      {"2020-W01-1", "30.12.2019"},
      {"2025W09", "24.02.2025"},
      {"0042-07-04", "04.07.0042"},
      {"2025-02-30", "2025-02-30"},
      {"bald", "bald"},
      {"", ""},
      {" 2025-03-01", " 2025-03-01"},
      {"2025-03-01T08:15:00", "2025-03-01T08:15:00"},
  };
  for (const auto& [ein, aus] : FAELLE) EXPECT_EQ(deutsch(ein), aus) << ein;
}

TEST(Datum, IsoTagUndZeitanzeige) {
  EXPECT_EQ(iso_tag({2025, 3, 1}), "2025-03-01");
  EXPECT_EQ(zeit_anzeige("2025-03-01T08:15:00"), "2025-03-01 08:15:00");
  EXPECT_EQ(zeit_anzeige(""), "");
}

TEST(Datum, NowIsoHatFesteForm) {
  std::string s = now_iso();
  ASSERT_EQ(s.size(), 19u) << s;
  EXPECT_EQ(s[10], 'T');
  EXPECT_TRUE(ist_datum(s.substr(0, 10))) << s;
  EXPECT_EQ(s[13], ':');
  EXPECT_EQ(s[16], ':');
}

std::string mal(const std::string& s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

TEST(Kuerzen, GrenzeBeiNPlusFuenf) {
  // 75 characters stay whole, 76 are cut to 67 and get "...".
  std::string x75 = mal("x", 75);
  EXPECT_EQ(kuerzen(x75, 70), x75);
  std::string x76 = mal("x", 76);
  EXPECT_EQ(kuerzen(x76, 70), mal("x", 67) + "...");
}

TEST(Kuerzen, ZaehltZeichenNichtBytes) {
  // 75 umlauts are 150 bytes but only 75 characters: shown whole.
  std::string ae75 = mal("ä", 75);
  EXPECT_EQ(kuerzen(ae75, 70), ae75);
  std::string ae76 = mal("ä", 76);
  std::string r = kuerzen(ae76, 70);
  EXPECT_EQ(r, mal("ä", 67) + "...");
  EXPECT_EQ(utf8_laenge(r), 70u);
  // The cut never splits a character.
  std::string gemischt = "a" + mal("ö", 80);
  EXPECT_EQ(kuerzen(gemischt, 70), "a" + mal("ö", 66) + "...");
}

TEST(Kuerzen, SchneidetAmLetztenLeerzeichen) {
  // Words of nine letters and a blank: the first 67 characters end inside the
  // seventh word, so the text goes back to the blank before it.
  std::string wort = "Abcdefghi ";
  std::string text = mal(wort, 8);  // 80 characters
  EXPECT_EQ(kuerzen(text, 70), mal(wort, 5) + "Abcdefghi...");
  // A blank exactly at the end of the 67 characters: cut there.
  std::string genau = mal("y", 66) + " " + mal("z", 20);
  EXPECT_EQ(kuerzen(genau, 70), mal("y", 66) + "...");
  // Umlauts before the blank are counted as one character each.
  std::string umlaut = mal("ü", 60) + " " + mal("ß", 20);
  EXPECT_EQ(kuerzen(umlaut, 70), mal("ü", 60) + "...");
  // With n = 90 the limit is 95.
  EXPECT_EQ(kuerzen(mal("q", 95), 90), mal("q", 95));
  EXPECT_EQ(kuerzen(mal("q", 96), 90), mal("q", 87) + "...");
}

TEST(Heute, StimmtMitNowIsoUeberein) {
  // Both read local time; compare around a possible midnight.
  std::string vor = iso_tag(heute());
  std::string jetzt = now_iso().substr(0, 10);
  std::string nach = iso_tag(heute());
  EXPECT_TRUE(jetzt == vor || jetzt == nach) << vor << " " << jetzt << " " << nach;
}

}  // namespace
