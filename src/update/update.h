// Self-update: the update check on request of an administrator, the state
// of the last check that every page reads, the installation of a newer
// program file and the tidy-up at the next start.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/vorlagen.h"

namespace taverdo {

// The validated update information of a check.
struct UpdateInfo {
  std::string version;
  std::string url;
  std::string sha256;
  std::string hinweis;  // empty: no note
};

// _update: the result of the last check in this process. Published as a
// whole; a reader sees one check's info and fehler together.
struct UpdateStand {
  std::int64_t zeit = 0;  // seconds since the epoch; 0: no check yet
  std::optional<UpdateInfo> info;
  std::string fehler;
};

// A refusal of the update with its German message.
class UpdateFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The current update state (never null).
std::shared_ptr<const UpdateStand> update_stand();

// update_einstellung: (checking allowed, update-information address) from
// verzeichnis.ini.
struct UpdateEinstellung {
  bool pruefen = true;
  std::string url;
};
UpdateEinstellung update_einstellung();

// update_pruefen: runs a check (serialised by _update_sperre) and returns the
// information when it offers a newer version. Checking switched off: nothing,
// and the state stays as it is.
std::optional<UpdateInfo> update_pruefen();

// update_verfuegbar: no network; the stored information if it is newer than
// the running version.
std::optional<UpdateInfo> update_verfuegbar();
// The same for one state read before.
std::optional<UpdateInfo> neuere_version(const UpdateStand& stand);

// update_installieren: download, checks, database backup and exchange of the
// program file; the success message. Failures throw (UpdateFehler with the
// German message, or the system's or the database's error).
std::string update_installieren(const UpdateInfo& info);

// After update_installieren: starts the new program file and waits until
// it answers /status with the version (PROBE_ANTWORT_FRIST at most); then
// this process ends 1.5 s later. A successor that does not answer in time
// is ended, the previous program file is put back and this process serves
// on: throws UpdateFehler with the message, which the update card shows too.
void update_nachfolger_starten(const std::string& version);

// The message of the last installation that failed after the exchange in
// this process, or empty.
std::string update_installationsfehler();

// update_aufraeumen: at every start of the delivered program, the previous
// program file becomes ".vorher" and a leftover download is removed.
void update_aufraeumen();

// The page context's update_hinweis: for administrators the newer version
// ({version, hinweis}), else false.
Daten update_hinweis(bool admin);

// The setup page's value "update", which its update card shows.
Daten update_werte();

// Tidy-up after a self-update, at start.
void nach_update_aufraeumen();

}  // namespace taverdo
