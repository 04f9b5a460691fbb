// The data of the import pages: the upload form import.html and the preview
// import_vorschau.html (sheet choice, column assignments, one row per entry
// with its number, what happens to it and the gaps it will have).
#pragma once
#include <string>

#include "import/datei.h"
#include "import/plan.h"
#include "register/datensatz.h"
#include "server/vorlagen.h"

namespace taverdo {

// The upload form of company m, with a message when there is one.
Daten import_formular_daten(const Datensatz& m, const std::string& meldung);

// The preview of the upload; plan is nullptr when the chosen sheet could not
// be read (the message says why and the sheet choice stays).
Daten vorschau_daten(const Datensatz& m, const std::string& token, const std::string& dateiname,
                     const ImportQuelle& q, const ImportPlan* plan, const std::string& meldung);

}  // namespace taverdo
