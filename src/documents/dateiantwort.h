// A download answered from a finished temporary file, read in slices while
// it is sent: the file is never held in memory, and it is removed once the
// answer is done (sent, broken off or never sent).
#pragma once
#include <filesystem>
#include <string>

#include "server/anfrage.h"

namespace taverdo {

// Answers with the file as an attachment named name, of the given type.
// The answer owns the file from here on, also when opening it fails (then
// it is removed and the error thrown).
void datei_als_antwort(Anfrage& a, const std::filesystem::path& datei, const std::string& name,
                       const std::string& typ);

}  // namespace taverdo
