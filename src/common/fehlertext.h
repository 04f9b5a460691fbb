// German words for the error texts of the system and of SQLite: a page
// shows the cause a user can act on (read-only file or drive, full disk,
// a lock, not a database, no permission, path not found) in German; the
// system's own text stays for the console line.
#pragma once
#include <string>
#include <string_view>

namespace taverdo {

// The German cause when the text (of SQLite, the C library, std::filesystem
// or Windows, in English) names one of these causes; empty otherwise.
std::string ursache_deutsch(std::string_view systemtext);

// For a page: the German cause, or the text unchanged when it names none.
std::string systemtext_fuer_seite(std::string_view systemtext);

}  // namespace taverdo
