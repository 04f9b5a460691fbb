// Thin wrappers over OpenSSL: digests, MACs, key derivation, random bytes.
#pragma once
#include <string>
#include <string_view>

namespace taverdo {

// Lower-case hexadecimal SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view daten);

// Raw HMAC-SHA256 of the message under the key (32 bytes).
std::string hmac_sha256(std::string_view schluessel, std::string_view nachricht);

// Raw PBKDF2-HMAC-SHA256 output of the given length.
std::string pbkdf2_sha256(std::string_view passwort, std::string_view salz, int iterationen,
                          size_t laenge);

// n bytes from the system's cryptographically secure random source.
std::string zufall_bytes(size_t n);

// Comparison whose time does not depend on where the first difference lies.
bool gleich_konstante_zeit(std::string_view a, std::string_view b);

// Base64url without padding, and back (false on invalid input).
std::string base64url_kodieren(std::string_view bytes);
bool base64url_dekodieren(std::string_view text, std::string& out);

// Frees what OpenSSL keeps for the calling thread (its error queue, its
// random state). A thread calls it as its last work before it reports that
// it is done: otherwise the process may end while the thread is still on its
// way out, with that state neither freed nor reachable any more.
void krypto_faden_ende();

}  // namespace taverdo
