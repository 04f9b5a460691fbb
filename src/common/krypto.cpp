// OpenSSL wrappers: SHA-256, HMAC, PBKDF2, secure random bytes, base64url.
//
// SHA-256 uses OpenSSL's plain digest functions, which OpenSSL 3 marks as
// deprecated: its one-shot SHA256() and every EVP call load the default
// provider, about 2 MB of a process that has only answered /status (the
// instance id). The plain functions are the same code without that.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/krypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "common/text.h"

namespace taverdo {

std::string sha256_hex(std::string_view daten) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  // Each of these calls returns 1 on success; the chain stops at the first failure, so an
  // unfinished digest is not returned.
  if (SHA256_Init(&ctx) != 1 || SHA256_Update(&ctx, daten.data(), daten.size()) != 1 ||
      SHA256_Final(md, &ctx) != 1)
    throw std::runtime_error("SHA-256 nicht verfügbar");
  return hex_kodieren(std::string_view(reinterpret_cast<char*>(md), sizeof md));
}

std::string hmac_sha256(std::string_view schluessel, std::string_view nachricht) {
  // The buffer fits the largest digest OpenSSL supports; HMAC reports in len how many bytes it
  // wrote, 32 for SHA-256, and the result takes just those.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), schluessel.data(), static_cast<int>(schluessel.size()),
       reinterpret_cast<const unsigned char*>(nachricht.data()), nachricht.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

// The same password, salt, iteration count and length give the same bytes, so whoever compares a
// derived key later must keep the other three values along with it.
std::string pbkdf2_sha256(std::string_view passwort, std::string_view salz, int iterationen,
                          size_t laenge) {
  // The string gets its full length first because OpenSSL writes straight into its memory.
  std::string out(laenge, '\0');
  if (PKCS5_PBKDF2_HMAC(passwort.data(), static_cast<int>(passwort.size()),
                        reinterpret_cast<const unsigned char*>(salz.data()), static_cast<int>(salz.size()),
                        iterationen, EVP_sha256(), static_cast<int>(laenge),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("PBKDF2 fehlgeschlagen");
  return out;
}

std::string zufall_bytes(size_t n) {
  std::string out(n, '\0');
  // A failure throws, since the buffer would otherwise go out as predictable zero bytes.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("Keine Zufallszahlen verfügbar");
  return out;
}

bool gleich_konstante_zeit(std::string_view a, std::string_view b) {
  // Different lengths return at once, so the constant time covers the contents and not the length.
  // CRYPTO_memcmp takes a single size, which has to hold for both buffers.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64url_kodieren(std::string_view bytes) {
  static const char* Z = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string r;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for texts shorter than two bytes.
  // Three bytes make 24 bits, read out as four groups of six.
  while (i + 2 < bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    r += Z[(v >> 18) & 63];
    r += Z[(v >> 12) & 63];
    r += Z[(v >> 6) & 63];
    r += Z[v & 63];
    i += 3;
  }
  size_t rest = bytes.size() - i;
  // A leftover byte fills two characters, with four zero bits at the end: "f" (0x66) splits into
  // 25 and 32 and gives "Zg". Two leftover bytes give three characters; no "=" follows.
  if (rest == 1) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    r += Z[(v >> 18) & 63];
    r += Z[(v >> 12) & 63];
  } else if (rest == 2) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    r += Z[(v >> 18) & 63];
    r += Z[(v >> 12) & 63];
    r += Z[(v >> 6) & 63];
  }
  return r;
}

bool base64url_dekodieren(std::string_view text, std::string& out) {
  auto wert = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // One character past a full group carries six bits, too few for a byte, so no encoded text has
  // such a length.
  if (text.size() % 4 == 1) return false;
  out.clear();
  unsigned puffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = wert(c);
    // By now out has been cleared and may hold the bytes decoded so far; callers should use it
    // after true only.
    if (v < 0) return false;
    // Old bits are pushed out at the top of the unsigned buffer, which is harmless: below, the
    // shift and the mask pick just the eight newest complete bits. After "Zg" there are 12 bits,
    // so one byte is written and four bits remain unused.
    puffer = (puffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((puffer >> bits) & 0xFF));
    }
  }
  return true;
}

// Acts on the calling thread alone, so each thread has to call it for itself.
void krypto_faden_ende() { OPENSSL_thread_stop(); }

}  // namespace taverdo
