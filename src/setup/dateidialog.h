// The native file dialog on the server's screen, one at a time for the whole
// process: the open dialog for an existing database, the save dialog for the
// place of a new one.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/plattform.h"

namespace taverdo {

// datei_dialog: shows the open dialog (art "oeffnen") or the save dialog
// (art "neu") in the request's thread and waits until it is closed; a second
// caller waits for the first. startordner is used when it exists, else the
// program folder. The chosen path, normalised, or empty text when cancelled;
// std::runtime_error when no dialog can be shown.
std::string datei_dialog(const std::string& art, const std::string& startordner);

// What shows a dialog: the platform's native one unless replaced.
using DialogAnzeige = std::function<std::optional<std::string>(const plattform::DateiDialog&)>;

// Replaces what shows the dialog (tests stand in for the desktop) and gives
// back the previous one; an empty function restores the native dialog.
DialogAnzeige dialog_anzeige_setzen(DialogAnzeige neu);

}  // namespace taverdo
