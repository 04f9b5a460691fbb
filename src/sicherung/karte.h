// The values of the setup card "Sicherungen".
#pragma once
#include <cstdint>
#include <string>

#include "server/vorlagen.h"

namespace taverdo {

// sicherungen_werte: last backup, count and space, the same-drive warning,
// the failure of the automatic backup and the list of backups of the active
// database's folder.
Daten sicherungen_werte();

// A file size as the page shows it: "512 Bytes", "12,3 KB", "4,0 MB".
std::string groesse_text(std::uintmax_t bytes);

}  // namespace taverdo
