// Password hashes (PBKDF2-HMAC-SHA256) and the rules for names and passwords.
#pragma once
#include <optional>
#include <string>

namespace taverdo {

// PW_ITERATIONEN: iteration count of every newly made hash.
inline constexpr int PW_ITERATIONEN = 310000;
// NAME_MUSTER: the rule for user names, matched against the whole name.
inline constexpr const char* NAME_MUSTER = "[\\w.@ -]{2,50}";

// passwort_hash: "pbkdf2_sha256$<count>$<salt hex>$<key hex>"; salz empty
// means a fresh random salt.
std::string passwort_hash(const std::string& pw, const std::string& salz = "",
                          int iterationen = PW_ITERATIONEN);
// passwort_ok: true when the password matches; never fails.
bool passwort_ok(const std::string& pw, const std::string& gespeichert);
// passwort_fehler: nothing when acceptable, else the rule's message.
std::optional<std::string> passwort_fehler(const std::string& pw, const std::string& pw2);
// The whole (already trimmed) name matches NAME_MUSTER.
bool name_gueltig(const std::string& name);

}  // namespace taverdo
