// The pending uploads behind one mutex.
#include "import/ablage.h"

#include <chrono>
#include <map>
#include <mutex>

#include "common/krypto.h"
#include "common/text.h"
#include "import/grenzen.h"

namespace taverdo {

namespace {

using Uhr = std::chrono::steady_clock;

// Holds uploads in one process-wide map from token to entry, each with a deadline on the steady
// clock, which changes of the system time do not move. Storing and fetching first drop expired
// entries; there is no timer. The public functions take the mutex, and the members of Ablage rely
// on it being held.
struct Eintrag {
  std::shared_ptr<const ImportUpload> upload;
  Uhr::time_point ablauf;
};

struct Ablage {
  std::mutex m;
  std::map<std::string, Eintrag> eintraege;
  // Sum of the file bytes of the stored entries; change it together with the map.
  size_t bytes = 0;

  void entfernen(std::map<std::string, Eintrag>::iterator it) {
    bytes -= it->second.upload->bytes.size();
    eintraege.erase(it);
  }
  void abgelaufene_entfernen(Uhr::time_point jetzt) {
    for (auto it = eintraege.begin(); it != eintraege.end();) {
      // The successor is taken before erasing, which invalidates the iterator to the removed
      // entry.
      auto naechster = std::next(it);
      if (it->second.ablauf <= jetzt) entfernen(it);
      it = naechster;
    }
  }
};

Ablage& ablage() {
  static Ablage a;
  return a;
}

}  // namespace

std::optional<std::string> ablage_speichern(ImportUpload upload) {
  auto& a = ablage();
  const auto jetzt = Uhr::now();
  std::lock_guard<std::mutex> sperre(a.m);
  a.abgelaufene_entfernen(jetzt);
  // Runs before the size check, so the user's old upload does not count against the new one. If
  // the new one is refused, the old one is gone as well.
  for (auto it = a.eintraege.begin(); it != a.eintraege.end();) {
    auto naechster = std::next(it);
    if (it->second.upload->benutzer == upload.benutzer) a.entfernen(it);
    it = naechster;
  }
  if (a.bytes + upload.bytes.size() > IMPORT_ABLAGE_MAX) return std::nullopt;
  std::string token = hex_kodieren(zufall_bytes(24));
  // Must come before the move on the next line, which empties upload.
  a.bytes += upload.bytes.size();
  a.eintraege[token] = {std::make_shared<const ImportUpload>(std::move(upload)),
                        jetzt + std::chrono::minutes(IMPORT_ABLAGE_MINUTEN)};
  return token;
}

std::shared_ptr<const ImportUpload> ablage_holen(const std::string& token, const std::string& benutzer,
                                                 const std::string& datenbank, std::int64_t mid) {
  auto& a = ablage();
  std::lock_guard<std::mutex> sperre(a.m);
  a.abgelaufene_entfernen(Uhr::now());
  auto it = a.eintraege.find(token);
  if (it == a.eintraege.end()) return nullptr;
  const auto& u = *it->second.upload;
  // A foreign token gets the same answer as an unknown one.
  if (u.benutzer != benutzer || u.datenbank != datenbank || u.mid != mid) return nullptr;
  // The shared pointer keeps the upload alive for the caller after the lock is released, even if
  // the entry is removed meanwhile.
  return it->second.upload;
}

void ablage_entfernen(const std::string& token, const std::string& benutzer) {
  auto& a = ablage();
  std::lock_guard<std::mutex> sperre(a.m);
  auto it = a.eintraege.find(token);
  if (it != a.eintraege.end() && it->second.upload->benutzer == benutzer) a.entfernen(it);
}

size_t ablage_groesse() {
  auto& a = ablage();
  std::lock_guard<std::mutex> sperre(a.m);
  return a.bytes;
}

}  // namespace taverdo
