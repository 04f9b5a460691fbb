// The uploaded files between preview and confirmation: kept in memory under
// a random token, bound to the user, the database and the company, for a limited time and
// within a bound on the bytes of all pending uploads. A user's new upload
// replaces their previous one.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace taverdo {

struct ImportUpload {
  std::string benutzer;
  std::string datenbank;  // the database file the preview was made for
  std::int64_t mid = 0;
  std::string dateiname;
  std::string bytes;
};

// Keeps the upload and returns its token; nothing when the store is full
// even after expired uploads are dropped.
std::optional<std::string> ablage_speichern(ImportUpload upload);

// The upload of this token when it belongs to this user, database and
// company and has not expired; otherwise nothing.
std::shared_ptr<const ImportUpload> ablage_holen(const std::string& token, const std::string& benutzer,
                                                 const std::string& datenbank, std::int64_t mid);

// Drops the upload of this token (when it belongs to this user).
void ablage_entfernen(const std::string& token, const std::string& benutzer);

// Bytes held right now (for tests).
size_t ablage_groesse();

}  // namespace taverdo
