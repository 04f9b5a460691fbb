// Session cookie (first version: no cookie is read or written yet).
#include "users/sitzung.h"

namespace taverdo {

void sitzung_laden(Anfrage&) {}
void sitzung_schreiben(Anfrage&) {}

}  // namespace taverdo
