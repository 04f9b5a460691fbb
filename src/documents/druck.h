// The print view: the whole register of a company as one page to print or
// save as PDF.
#pragma once
#include <string>

#include "documents/dokument.h"
#include "server/vorlagen.h"

namespace taverdo {

class GzipTeil;

// The document title by the company's role (Art. 30 Abs. 2 for a
// processor, Abs. 1 otherwise).
std::string druck_titel(const std::string& rolle);

// The open points the page warns about: missing master data, the gaps of
// every activity (with the active-contract set) and one for a TOM reference
// while no TOMs are recorded.
size_t offene_punkte(const RegisterDokument& d);

// The data of druck.html; stand is the date printed in the row "Stand".
// With teile, the activity blocks and the contract and audit annexes go
// there as parts for the frame to set in, instead of into the data.
Daten druck_daten(const RegisterDokument& d, const std::string& stand, Seitenteile* teile = nullptr);

// For the browser: the print view of company m with every activity checked
// and written as it is read, so memory is bounded by the page, not the
// register; the blocks go to teile as the part "eintraege", the annexes as
// "vertraege" and "audits". With gepackt, the blocks are compressed into it
// as they are written (bytes that are not UTF-8 already replaced), and the
// data holds the placeholder of "eintraege" for seite_gepackt.
Daten druck_seite(db::Verbindung& con, Datensatz m, const std::string& stand, Seitenteile& teile,
                  GzipTeil* gepackt = nullptr);

// The table of one activity, appended to out.
void druck_eintrag_schreiben(std::string& out, const Datensatz& e, bool auftragsverarbeiter);

// One table per activity (number and name, then every field in catalogue
// order as the print shows it), in the template's markup with every value
// escaped.
std::string druck_eintraege(const std::vector<Datensatz>& eintraege, bool auftragsverarbeiter);

}  // namespace taverdo
