// The settings file verzeichnis.ini, the choice of the active database at
// start and the server settings read by the start-up.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace taverdo {

// Parsed contents of an INI file: sections in the order read, keys (lower
// case) in order of first appearance.
struct Ini {
  struct Abschnitt {
    std::string name;
    std::vector<std::pair<std::string, std::string>> werte;
  };
  std::vector<Abschnitt> abschnitte;

  // The value of section/key, or nothing. The section name is compared
  // exactly, the key without regard to letter case.
  std::optional<std::string> wert(const std::string& abschnitt, const std::string& key) const;
};

// Parses INI text (UTF-8, optional byte-order mark). Never fails: comments,
// lines that are not INI syntax or not UTF-8, and repeated keys are skipped;
// a repeated section continues the first one of that name.
Ini ini_parsen(std::string_view text);

// The file text of the settings: header comment, then every section with
// its keys and an empty line after it.
std::string ini_text(const Ini& ini);

// ini_lesen: verzeichnis.ini parsed; empty when missing or unreadable. Never
// fails: what cannot be read counts as absent.
Ini ini_lesen();

// ini_schreiben: sets (text) or removes (nothing) keys of one section and
// rewrites the whole file; deletes it when no section is left. File-system
// errors are thrown as std::runtime_error.
void ini_schreiben(const std::string& abschnitt,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& werte);

// datenbank_pfad_ermitteln: (absolute path, source text) from the command
// line, VVZ_DB, verzeichnis.ini or the standard file, in that order. args
// holds the program name first, as main receives it.
std::pair<std::string, std::string> datenbank_pfad_ermitteln(const std::vector<std::string>& args);

// datenbank_merken: stores a chosen database path in verzeichnis.ini (or
// removes the entry for the standard file) and sets DB_QUELLE. Errors of
// the file system are thrown and leave DB_QUELLE as it was.
void datenbank_merken(const std::string& pfad);

// True when a setting value switches something off ("nein", "no", "0",
// "false"; any case, surrounding blanks ignored).
bool ist_aus(const std::string& wert);

struct ServerEinstellungen {
  std::string host;
  int port = 5000;
  bool fest = true;
};

// server_einstellungen: bind address, start port and fixed flag. An invalid
// port ends the program through fehler_beenden.
ServerEinstellungen server_einstellungen();

// A port text read as a decimal number with optional blanks around it;
// nothing when it is not a number or outside 1 to 65535.
std::optional<int> port_aus_text(const std::string& text);

// The port message for an invalid port text.
std::string port_meldung(const std::string& port_text);

}  // namespace taverdo
