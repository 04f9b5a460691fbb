// Password hashes (PBKDF2-HMAC-SHA256 in the text form
// "pbkdf2_sha256$count$salt$key") and the rules for passwords and user names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "users/passwort.h"

#include <pcre2.h>

#include <climits>
#include <memory>

#include "common/krypto.h"
#include "common/text.h"

namespace taverdo {

namespace {

// A count field holds ASCII digits only; anything else, zero, or a value
// beyond int is no match (a stored value must never stall a sign-in).
std::optional<int> zaehler_lesen(const std::string& s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

struct MusterLoescher {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};

// NAME_MUSTER, compiled once: letters and digits of any script (UCP),
// underscore, full stop, at sign, blank, hyphen; the whole text must match.
const pcre2_code* name_muster() {
  static const std::unique_ptr<pcre2_code, MusterLoescher> muster = [] {
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(NAME_MUSTER), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &fehler, &stelle,
                                  nullptr);
    return std::unique_ptr<pcre2_code, MusterLoescher>(c);
  }();
  return muster.get();
}

}  // namespace

std::string passwort_hash(const std::string& pw, const std::string& salz, int iterationen) {
  std::string s = salz.empty() ? hex_kodieren(zufall_bytes(16)) : salz;
  std::string roh;
  hex_dekodieren(s, roh);
  return "pbkdf2_sha256$" + std::to_string(iterationen) + "$" + s + "$" +
         hex_kodieren(pbkdf2_sha256(pw, roh, iterationen, 32));
}

bool passwort_ok(const std::string& pw, const std::string& gespeichert) {
  try {
    auto teile = teilen(gespeichert, '$');
    if (teile.size() != 4) return false;
    auto n = zaehler_lesen(teile[1]);
    if (!n) return false;
    std::string salz;
    if (!hex_dekodieren(teile[2], salz)) return false;
    std::string schluessel = hex_kodieren(pbkdf2_sha256(pw, salz, *n, 32));
    return gleich_konstante_zeit(schluessel, teile[3]);
  } catch (...) {
    return false;
  }
}

std::optional<std::string> passwort_fehler(const std::string& pw, const std::string& pw2) {
  if (utf8_laenge(pw) < 8) return std::string("Das Passwort muss mindestens 8 Zeichen lang sein.");
  if (pw != pw2) return std::string("Die beiden Passwörter stimmen nicht überein.");
  return std::nullopt;
}

bool name_gueltig(const std::string& name) {
  const pcre2_code* muster = name_muster();
  if (!muster) return false;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> treffer(
      pcre2_match_data_create_from_pattern(muster, nullptr), pcre2_match_data_free);
  if (!treffer) return false;
  // Invalid UTF-8 makes pcre2_match fail with a negative code: no match.
  int rc = pcre2_match(muster, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, treffer.get(),
                       nullptr);
  return rc > 0;
}

}  // namespace taverdo
