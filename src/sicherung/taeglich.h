// The daily backup: once a day, at the first quiet moment after the day has
// changed (at start without waiting), a copy of the active database into
// "sicherung" followed by the retention. A failure is kept for the setup
// page and written to the console; it never reaches a request.
#pragma once
#include <memory>
#include <string>

namespace taverdo {

// A quiet moment: no request running, and none for this many seconds.
inline constexpr int RUHE_SEKUNDEN = 5;
// How often the thread looks whether a backup is due.
inline constexpr int PRUEF_TAKT_SEKUNDEN = 2;
// The pause after a failed attempt before the next one.
inline constexpr int WIEDERHOLUNG_MINUTEN = 15;

// The outcome of the last automatic backup, replaced as a whole.
struct AutomatikStand {
  std::string fehler;       // the German error text; empty after a success
  std::string fehler_zeit;  // when it failed (YYYY-MM-DDTHH:MM:SS)
};
std::shared_ptr<const AutomatikStand> automatik_stand();

// Makes a due backup at once (start-up, before serving), then starts the
// thread of the daily backup (once per process).
void taegliche_sicherung_starten();

// Asks the thread for an attempt now, also within the pause after a failure
// (after a backup by hand has shown that copies can be written again).
void taegliche_sicherung_anstossen();

// True when the active database is in use (usable, with users) and its
// backup folder holds no daily backup of today.
bool taegliche_sicherung_faellig();

// Makes the daily backup of the active database and removes the daily
// backups that are no longer kept. Returns the new file's path; throws
// SicherungsFehler.
std::string taegliche_sicherung_machen();

}  // namespace taverdo
