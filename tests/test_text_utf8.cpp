// The UTF-8 check that guards every export and the line-end form in which
// the editor stores and the import compares texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

using namespace taverdo;

// utf8_gueltig agrees with utf8_bereinigen on what is valid: truncated,
// overlong and surrogate sequences, values above U+10FFFF, stray bytes.
TEST(Utf8Gueltig, WieBereinigen) {
  const std::vector<std::string> faelle = {"",
                                           "abc",
                                           "äöü €",
                                           "\xF0\x9F\x98\x80",
                                           "\xC3",
                                           "a\xC3",
                                           "\xC3(",
                                           "\xE2\x82",
                                           "\xE2\x82\xAC",
                                           "\xC0\xAF",
                                           "\xE0\x80\xAF",
                                           "\xF0\x80\x80\xAF",
                                           "\xED\xA0\x80",
                                           "\xED\x9F\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF4\x8F\xBF\xBF",
                                           "\xFF",
                                           "\x80",
                                           "ok\xF0\x9F\x98",
                                           std::string("a\0b", 3)};
  for (const auto& f : faelle) EXPECT_EQ(utf8_gueltig(f), utf8_bereinigen(f) == f) << f;
}

TEST(ZeilenendenLf, Regeln) {
  EXPECT_EQ(zeilenenden_lf("a\r\nb\rc\nd\r\n\r\n"), "a\nb\nc\nd\n\n");
  EXPECT_EQ(zeilenenden_lf("\r"), "\n");
  EXPECT_EQ(zeilenenden_lf("\n\r"), "\n\n");
  EXPECT_EQ(zeilenenden_lf("ohne"), "ohne");
}
