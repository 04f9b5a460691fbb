// White space as word processors paste it: every character with the Unicode
// property White_Space is trimmed and counts as blank, in the text helper
// and in the forms that store what users type; characters that merely look
// empty but are not White_Space (zero-width space, BOM) stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "register/pruefung.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// UTF-8 of one code point.
std::string zeichen(char32_t c) {
  std::string r;
  if (c < 0x80) {
    r += static_cast<char>(c);
  } else if (c < 0x800) {
    r += static_cast<char>(0xC0 | (c >> 6));
    r += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    r += static_cast<char>(0xE0 | (c >> 12));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (c >> 18));
    r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  }
  return r;
}

// Every code point with the property White_Space (Unicode 15, PropList.txt).
const std::vector<char32_t> WHITE_SPACE = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                           0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                           0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                           0x2029, 0x202F, 0x205F, 0x3000};

// Neighbours and look-alikes without the property: they are content.
const std::vector<char32_t> KEIN_WHITE_SPACE = {0x0008, 0x000E, 0x001F, 0x0084, 0x0086, 0x00A1, 0x1681,
                                                0x180E, 0x200B, 0x200C, 0x200D, 0x2027, 0x202A, 0x202E,
                                                0x2060, 0x3001, 0xFEFF, 0x1F600, 0x00C4, 0x2080};

const std::string NBSP = "\xC2\xA0";

}  // namespace

TEST(Leerraum, JedesWhiteSpaceZeichenWirdAnBeidenEndenEntfernt) {
  for (char32_t c : WHITE_SPACE) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
    const std::string w = zeichen(c);
    EXPECT_EQ(trim(w + "Wien" + w), "Wien");
    EXPECT_EQ(trim(w + w + "a " + w + " b" + w + w), "a " + w + " b");
    EXPECT_EQ(trim(w), "");
    EXPECT_TRUE(ist_leer(w + " " + w));
  }
  std::string alle;
  for (char32_t c : WHITE_SPACE) alle += zeichen(c);
  EXPECT_EQ(trim(alle + "x" + alle), "x");
  EXPECT_TRUE(ist_leer(alle));
  EXPECT_TRUE(ist_leer(""));
}

TEST(Leerraum, AnderesBleibtInhalt) {
  for (char32_t c : KEIN_WHITE_SPACE) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
    const std::string w = zeichen(c);
    EXPECT_EQ(trim(" " + w + " "), w);
    EXPECT_EQ(trim(NBSP + w + w + NBSP), w + w);
    EXPECT_FALSE(ist_leer(NBSP + w));
  }
  // Cut sequences and stray continuation bytes are no white space either.
  EXPECT_EQ(trim("\xC2"), "\xC2");
  EXPECT_EQ(trim("a\xE2\x80"), "a\xE2\x80");
  EXPECT_EQ(trim("\xA0x\x80"), "\xA0x\x80");
}

// Over HTTP: a designation of no-break spaces is no designation, a
// mandatory field holding only one counts as missing, a company name of one
// is not saved, and " V-005" with a leading one is counted by the numbering.
TEST(Leerraum, FormulareBehandelnUnicodeLeerraumWieLeer) {
  Register reg;
  auto leer = reg.b.post(reg.neu(), {{"bezeichnung", NBSP + "\xE2\x80\x83" + NBSP}});
  ASSERT_TRUE(leer);
  EXPECT_EQ(leer->status, 200);
  EXPECT_EQ(meldungen(leer->body), std::vector<std::string>{"Bitte eine Bezeichnung angeben."});

  auto gespeichert = reg.b.post(reg.neu(), {{"nr", NBSP + "V-005"},
                                            {"bezeichnung", NBSP + "Lohnverrechnung" + "\xE3\x80\x80"},
                                            {"zweck", NBSP}});
  ASSERT_TRUE(gespeichert);
  EXPECT_EQ(gespeichert->status, 302) << gespeichert->body;
  auto zeile = zeile_lesen(reg.s, 1);
  ASSERT_TRUE(zeile);
  EXPECT_EQ(zeile->at("nr"), "V-005");
  EXPECT_EQ(zeile->at("bezeichnung"), "Lohnverrechnung");
  EXPECT_EQ(zeile->at("zweck"), "");

  // The next number follows V-005, also for a number stored by an older
  // version with the space still in front.
  verarbeitung_anlegen(reg.s, reg.mid, {{"nr", NBSP + "V-007"}, {"bezeichnung", "Alt"}});
  auto neu = reg.b.get(reg.neu());
  ASSERT_TRUE(neu);
  EXPECT_EQ(feldwert(neu->body, "nr"), "V-008");

  // A mandatory field holding only NBSP (stored so by an older version) is
  // a gap like an empty one.
  Datensatz m{{"rolle", "Verantwortlicher"}, {"name", NBSP}, {"anschrift", "x"}, {"kontakt", "y"}};
  EXPECT_EQ(luecken_mandant(m), std::vector<std::string>{"Name"});
  Datensatz e{{"zweck", NBSP + NBSP}};
  Datensatz e_leer{{"zweck", ""}};
  const auto luecken = luecken_eintrag(m, e, nullptr);
  EXPECT_EQ(luecken, luecken_eintrag(m, e_leer, nullptr));
  EXPECT_NE(std::find(luecken.begin(), luecken.end(), LABEL.at("zweck")), luecken.end());

  auto name = reg.b.post("/mandant/" + std::to_string(reg.mid) + "/bearbeiten", {{"name", NBSP}, {"anschrift", "x"}});
  ASSERT_TRUE(name);
  auto con = reg.s.db();
  EXPECT_EQ(con.eine("SELECT name FROM mandant")->text(0), "Muster GmbH");
}
