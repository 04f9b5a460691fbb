// The signed session cookie "verzeichnis_sitzung".
#pragma once
#include "server/anfrage.h"

namespace taverdo {

// Reads the cookie into a.sitzung (nothing while the database is unusable).
void sitzung_laden(Anfrage& a);
// Writes (or deletes) the cookie when the session changed.
void sitzung_schreiben(Anfrage& a);

}  // namespace taverdo
