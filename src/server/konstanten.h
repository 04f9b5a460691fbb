// Build constants of the program.
#pragma once

namespace taverdo {

inline constexpr const char* PROGRAMMNAME = "Taverdo";
inline constexpr const char* APP_VERSION = "1.3.1";
inline constexpr const char* HERSTELLER = "Taverdo Software";
inline constexpr const char* APP_KENNUNG = "Verarbeitungsverzeichnis";
inline constexpr const char* DB_ENDUNGEN[] = {".db", ".sqlite", ".sqlite3"};
// LOKALE_NAMEN: the host names that mean this computer itself.
inline constexpr const char* LOKALE_NAMEN[] = {"localhost", "127.0.0.1", "::1", "[::1]"};

}  // namespace taverdo
