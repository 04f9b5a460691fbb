// Password hashes, the password rules and the user-name rule.
#include <gtest/gtest.h>

#include "common/text.h"
#include "users/passwort.h"

using namespace taverdo;

namespace {
std::string wiederholt(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
}  // namespace

TEST(Passwort, BekannterWertNachRfc8018MitRohemSalz) {
  // PBKDF2-HMAC-SHA256("password", "salt", 1 / 2, 32): the salt field is the
  // hex form of the bytes "salt", not the salt text itself.
  EXPECT_TRUE(passwort_ok("password",
                          "pbkdf2_sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"));
  EXPECT_TRUE(passwort_ok("password",
                          "pbkdf2_sha256$2$73616c74$ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"));
  EXPECT_EQ(passwort_hash("password", "73616c74", 1),
            "pbkdf2_sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  // Another first field still verifies; the key in capitals never does.
  EXPECT_TRUE(passwort_ok("password",
                          "irgendwas$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"));
  EXPECT_FALSE(passwort_ok("password",
                           "pbkdf2_sha256$1$73616c74$120FB6CFFCF8B32C43E7225256C4F837A86548C92CCC35480805987CB70BE17B"));
}

TEST(Passwort, MissgebildeteWerteSindKeinTrefferUndKeinFehler) {
  std::string gut = passwort_hash("geheim123", "", 1000);
  ASSERT_TRUE(passwort_ok("geheim123", gut));
  auto f = teilen(gut, '$');
  const std::vector<std::string> faelle = {
      "",
      "geheim123",
      f[0] + "$" + f[1] + "$" + f[2],                               // three fields
      gut + "$",                                                    // five fields
      f[0] + "$abc$" + f[2] + "$" + f[3],                           // count not a number
      f[0] + "$1e3$" + f[2] + "$" + f[3],                           // count not a whole decimal
      f[0] + "$$" + f[2] + "$" + f[3],                              // empty count
      f[0] + "$0$" + f[2] + "$" + f[3],                             // count 0
      f[0] + "$-1000$" + f[2] + "$" + f[3],                         // negative count
      f[0] + "$99999999999999999999$" + f[2] + "$" + f[3],          // count beyond any integer
      f[0] + "$" + f[1] + "$zz" + f[2].substr(2) + "$" + f[3],      // salt not hex
      f[0] + "$" + f[1] + "$" + f[2].substr(1) + "$" + f[3],        // salt of odd length
      f[0] + "$" + f[1] + "$" + f[2] + "$" + f[3].substr(0, 63),    // key one digit short
      f[0] + "$" + f[1] + "$" + f[2] + "$",                         // no key
  };
  for (const auto& wert : faelle) {
    bool ergebnis = true;
    EXPECT_NO_THROW(ergebnis = passwort_ok("geheim123", wert)) << wert;
    EXPECT_FALSE(ergebnis) << wert;
  }
}

TEST(Passwort, NeueHashesHabenNeuesSalzUndDieVolleZahl) {
  std::string a = passwort_hash("geheim123", "", 1000);
  std::string b = passwort_hash("geheim123", "", 1000);
  EXPECT_NE(a, b);
  EXPECT_TRUE(passwort_ok("geheim123", a));
  EXPECT_TRUE(passwort_ok("geheim123", b));
  for (const auto& h : {a, b}) {
    auto f = teilen(h, '$');
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "pbkdf2_sha256");
    EXPECT_EQ(f[2].size(), 32u);
    EXPECT_EQ(f[3].size(), 64u);
    EXPECT_EQ(f[2].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(f[3].find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // A hash with another count keeps verifying; a new one carries 310000.
  std::string voll = passwort_hash("geheim123");
  EXPECT_EQ(teilen(voll, '$')[1], "310000");
  EXPECT_TRUE(passwort_ok("geheim123", voll));
  EXPECT_FALSE(passwort_ok("geheim124", a));
}

TEST(Passwort, LeerzeichenGehoerenZumPasswort) {
  std::string h = passwort_hash("geheim123", "", 1000);
  EXPECT_FALSE(passwort_ok("geheim123 ", h));
  EXPECT_FALSE(passwort_ok(" geheim123", h));
  EXPECT_TRUE(passwort_ok("        ", passwort_hash("        ", "", 1000)));
}

TEST(Passwort, RegelnInIhrerReihenfolge) {
  const std::string KURZ = "Das Passwort muss mindestens 8 Zeichen lang sein.";
  const std::string UNGLEICH = "Die beiden Passwörter stimmen nicht überein.";
  struct Fall {
    std::string pw, pw2;
    std::optional<std::string> meldung;
  };
  const std::vector<Fall> faelle = {
      {"", "", KURZ},
      {"1234567", "anders", KURZ},          // length first, although they differ
      {"äöüßäöü", "äöüßäöü", KURZ},          // 7 characters in 14 bytes
      {"äöüßäöüx", "äöüßäöüx", std::nullopt},  // 8 characters
      {"12345678", "12345679", UNGLEICH},
      {"12345678", "12345678 ", UNGLEICH},
      {"        ", "        ", std::nullopt},  // eight blanks
      {wiederholt("x", 500), wiederholt("x", 500), std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(passwort_fehler(f.pw, f.pw2), f.meldung) << f.pw;
}

TEST(Passwort, NamensRegel) {
  struct Fall {
    std::string name;
    bool gueltig;
  };
  const std::vector<Fall> faelle = {
      {"a", false},
      {"ab", true},
      {wiederholt("a", 50), true},
      {wiederholt("a", 51), false},
      {wiederholt("ä", 50), true},  // 100 bytes, 50 characters
      {wiederholt("ä", 51), false},
      {"Jörg Müller", true},
      {"max_muster", true},
      {"office@firma.at", true},
      {"Anna-Lena", true},
      {"Ελένη", true},
      {"Дмитрий", true},
      {"山田太郎", true},
      {"user1", true},
      {"a/b", false},
      {"a,b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"ab\n", false},
      {"a'b", false},
      {"<ab>", false},
      {"ab\xF0\x9F\x98\x80", false},  // emoji
      {std::string("ab\0cd", 5), false},
      {"ab\xC3", false},  // broken UTF-8
      {"", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(name_gueltig(f.name), f.gueltig) << f.name;
  // Callers trim first: a single character with blanks around it stays one.
  EXPECT_FALSE(name_gueltig(trim("  a  ")));
  EXPECT_TRUE(name_gueltig(trim("  buero  ")));
}
