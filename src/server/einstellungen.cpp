// verzeichnis.ini, database path and server settings (first version).
#include "server/einstellungen.h"

#include <cstdlib>

#include "server/pfade.h"

namespace taverdo {

std::optional<std::string> Ini::wert(const std::string&, const std::string&) const { return std::nullopt; }
Ini ini_lesen() { return {}; }
void ini_schreiben(const std::string&, const std::vector<std::pair<std::string, std::optional<std::string>>>&) {}
std::pair<std::string, std::string> datenbank_pfad_ermitteln(const std::vector<std::string>&) {
  return {STANDARD_DB(), "Standard (neben der exe)"};
}
void datenbank_merken(const std::string&) {}
bool ist_aus(const std::string&) { return false; }
ServerEinstellungen server_einstellungen() {
  ServerEinstellungen s;
  s.host = "0.0.0.0";
  if (const char* p = std::getenv("VVZ_PORT"); p && *p) s.port = std::atoi(p);
  return s;
}
std::string port_meldung(const std::string& t) { return t; }

}  // namespace taverdo
