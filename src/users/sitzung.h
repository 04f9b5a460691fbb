// The signed session cookie "verzeichnis_sitzung" and the database's session
// key that signs it.
#pragma once
#include <optional>
#include <string>

#include "server/anfrage.h"

namespace taverdo {

// SITZUNG_COOKIE: the name of the session cookie.
inline constexpr const char* SITZUNG_COOKIE = "verzeichnis_sitzung";

// geheimschluessel: the session key of the active database, created on first
// use (on a connection of its own, committed at once, never the page's work;
// an existing key is read on the request's connection).
std::string geheimschluessel();

// Reads the cookie into a.sitzung (nothing while the database is unusable).
void sitzung_laden(Anfrage& a);
// Writes (or deletes) the cookie when the session changed.
void sitzung_schreiben(Anfrage& a);

// The cookie value for a session holding this user, signed with the key
// (the reverse of what sitzung_dekodieren accepts).
std::string sitzung_kodieren(const std::string& benutzer, const std::string& schluessel);
// The user of a cookie value, or nothing when the signature does not verify.
std::optional<std::string> sitzung_dekodieren(const std::string& wert, const std::string& schluessel);

// The key that signs one user's session: the database's session key bound
// to the user's current password hash and to the active database file. A
// new password, a user created anew under the same name, or another file
// (a copy carries the same session key) make every older cookie fail.
std::string sitzung_schluessel(const std::string& geheim, const std::string& pw_hash, const std::string& db_pfad);

// The cookie value that signs the user in on the active database, or
// nothing when there is no such user (name compared as the store does).
std::optional<std::string> sitzung_wert(const std::string& benutzer);
// The user a cookie value signs in on the active database, or nothing.
std::optional<std::string> sitzung_benutzer(const std::string& wert);

}  // namespace taverdo
