// The form fields of the annexes' catalogues (AUDIT_FELDER, AVV_FELDER) as
// template data: one function, so both pages render fields alike.
#pragma once
#include <string>

#include "register/katalog.h"
#include "server/vorlagen.h"

namespace taverdo {

// key, label, pflicht (red star), wide, ist_text/ist_area/ist_select/ist_date,
// wert, optionen (text, gewaehlt), hat_hilfe, hat_hint, hint, hat_beispiel,
// beispiel.
Daten anhang_feld_daten(const Feld& f, const std::string& wert);

}  // namespace taverdo
