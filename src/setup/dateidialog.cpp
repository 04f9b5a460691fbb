// The file dialog of database selection and first-run setup: its two forms
// and the lock that keeps a second dialog from opening over the first one.
#include "setup/dateidialog.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/pfad.h"
#include "server/pfade.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// _dialog_sperre: at most one native dialog at any time. Held while a
// dialog is open; whoever wants the next one waits, without a time limit
// (the platform refuses at once where nobody could close a dialog).
std::mutex _dialog_sperre;

// Guarded by _dialog_sperre; empty means the platform's dialog.
DialogAnzeige g_anzeige;

plattform::DateiDialog dialog_fuer(const std::string& art, const std::string& startordner) {
  plattform::DateiDialog d;
  d.speichern = art == "neu";
  d.titel = d.speichern ? "Speicherort für die neue Datenbank" : "Vorhandene Datenbank öffnen";
  d.filter = {{"Verzeichnis-Datenbank", "*.db"}, {"Alle Dateien", "*.*"}};
  if (d.speichern) {
    d.vorschlag = "verzeichnis.db";
    d.endung = ".db";
  }
  std::error_code ec;
  d.startordner =
      !startordner.empty() && fs::is_directory(plattform::pfad(startordner), ec) ? startordner : BASE_DIR();
  return d;
}

}  // namespace

std::string datei_dialog(const std::string& art, const std::string& startordner) {
  const plattform::DateiDialog d = dialog_fuer(art, startordner);
  std::lock_guard<std::mutex> sperre(_dialog_sperre);
  // The platform gives the path in its own normal form (on Windows: "\"
  // separators, no "." or ".." parts).
  std::optional<std::string> gewaehlt = g_anzeige ? g_anzeige(d) : plattform::datei_dialog_zeigen(d);
  return gewaehlt.value_or(std::string());
}

DialogAnzeige dialog_anzeige_setzen(DialogAnzeige neu) {
  std::lock_guard<std::mutex> sperre(_dialog_sperre);
  std::swap(g_anzeige, neu);
  return neu;
}

}  // namespace taverdo
