// First-run setup: whether it is due, and the one-step setup of database,
// first administrator and server settings.
#pragma once
#include <string>

#include "server/anfrage.h"

namespace taverdo {

// ersteinrichtung_noetig: the active database has a problem or no user.
bool ersteinrichtung_noetig();

// Path typed into a form: blanks and double quotes at either end removed,
// made absolute against the program folder; empty when nothing was typed.
std::string eingegebener_pfad(const std::string& feld);

// POST /einrichtung/erst (open, only at the server): database, first
// administrator and server settings in one step.
void einrichtung_erst(Anfrage& a);

}  // namespace taverdo
