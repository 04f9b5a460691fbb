// The console command --admin-passwort.
#pragma once

namespace taverdo {

// --admin-passwort: the emergency administrator command; exit status.
int admin_passwort_setzen();

}  // namespace taverdo
