// Password hashes (first version).
#include "users/passwort.h"

#include "common/krypto.h"
#include "common/text.h"

namespace taverdo {

std::string passwort_hash(const std::string& pw, const std::string& salz, int iterationen) {
  std::string s = salz.empty() ? hex_kodieren(zufall_bytes(16)) : salz;
  std::string roh;
  hex_dekodieren(s, roh);
  return "pbkdf2_sha256$" + std::to_string(iterationen) + "$" + s + "$" +
         hex_kodieren(pbkdf2_sha256(pw, roh, iterationen, 32));
}
bool passwort_ok(const std::string&, const std::string&) { return false; }
std::optional<std::string> passwort_fehler(const std::string&, const std::string&) { return std::nullopt; }
bool name_gueltig(const std::string&) { return false; }

}  // namespace taverdo
