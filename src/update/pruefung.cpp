// The update check and the update state that every page reads. The state is
// one immutable value behind a mutex: a check publishes a new one, readers
// take a reference to whichever is current and never see half of a check.
#include <cstdio>
#include <ctime>
#include <mutex>

#include "common/text.h"
#include "platform/zeit.h"
#include "server/einstellungen.h"
#include "server/konstanten.h"
#include "update/abruf.h"
#include "update/adresse.h"
#include "update/info.h"
#include "update/konstanten.h"
#include "update/update.h"
#include "update/version.h"

namespace taverdo {

namespace {

std::mutex g_stand_mutex;
std::shared_ptr<const UpdateStand> g_stand = std::make_shared<UpdateStand>();

// _update_sperre: one check at a time, held during the network fetch.
std::mutex _update_sperre;

void stand_setzen(UpdateStand neu) {
  auto p = std::make_shared<const UpdateStand>(std::move(neu));
  std::lock_guard lock(g_stand_mutex);
  g_stand = std::move(p);
}

const char* const UNVOLLSTAENDIG =
    "Update-Angaben auf der Seite sind unvollständig oder ungültig (version, url, sha256 prüfen)";

// Fetches and validates the update information; throws with the text that
// the check stores as its error.
UpdateInfo info_holen(const std::string& quelle) {
  if (!update_adresse_ok(quelle, quelle)) throw UpdateFehler("unzulässige Update-Adresse");
  auto werte = update_info_lesen(holen(quelle, UPDATE_INFO_MAX_GROESSE, quelle));
  auto info = update_info_pruefen(werte, quelle);
  if (!info) throw UpdateFehler(UNVOLLSTAENDIG);
  return *info;
}

// dd.mm.yyyy HH:MM in local time.
std::string zeit_text(std::int64_t zeit) {
  std::tm tm = lokalzeit(static_cast<std::time_t>(zeit));
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min);
  return text;
}

Daten text_oder_nichts(const std::string& s) { return s.empty() ? Daten(false) : Daten(s); }

Daten info_daten(const UpdateInfo& info) {
  Daten d;
  d.set("version", info.version);
  d.set("hinweis", text_oder_nichts(info.hinweis));
  return d;
}

}  // namespace

std::shared_ptr<const UpdateStand> update_stand() {
  std::lock_guard lock(g_stand_mutex);
  return g_stand;
}

UpdateEinstellung update_einstellung() {
  Ini ini = ini_lesen();
  UpdateEinstellung e;
  auto pruefen = ini.wert("update", "pruefen");
  e.pruefen = !(pruefen && ist_aus(*pruefen));
  std::string url = trim(ini.wert("update", "url").value_or(""));
  e.url = url.empty() ? UPDATE_URL : url;
  return e;
}

std::optional<UpdateInfo> update_pruefen() {
  const UpdateEinstellung e = update_einstellung();
  if (!e.pruefen) return std::nullopt;
  {
    std::lock_guard sperre(_update_sperre);
    UpdateStand stand = *update_stand();
    stand.zeit = static_cast<std::int64_t>(std::time(nullptr));
    stand_setzen(stand);
    try {
      stand.info = info_holen(e.url);
      stand.fehler.clear();
    } catch (const std::exception& fehler) {
      stand.info.reset();
      stand.fehler = fehler.what();
    } catch (...) {
      stand.info.reset();
    }
    // An empty text would read as success.
    if (!stand.info && stand.fehler.empty()) stand.fehler = "unbekannter Fehler";
    stand_setzen(std::move(stand));
  }
  return update_verfuegbar();
}

std::optional<UpdateInfo> neuere_version(const UpdateStand& stand) {
  if (stand.info && version_neuer(stand.info->version, APP_VERSION)) return stand.info;
  return std::nullopt;
}

std::optional<UpdateInfo> update_verfuegbar() { return neuere_version(*update_stand()); }

Daten update_hinweis(bool admin) {
  if (!admin) return Daten(false);
  auto info = update_verfuegbar();
  return info ? info_daten(*info) : Daten(false);
}

Daten update_werte() {
  const UpdateEinstellung e = update_einstellung();
  auto stand = update_stand();
  Daten d;
  d.set("aus", !e.pruefen);
  d.set("geprueft", stand->zeit ? Daten(zeit_text(stand->zeit)) : Daten(false));
  // Offered version and error from the same check.
  auto neu = neuere_version(*stand);
  d.set("neu", neu ? info_daten(*neu) : Daten(false));
  d.set("pruef_fehler", text_oder_nichts(stand->fehler));
  d.set("installations_fehler", text_oder_nichts(update_installationsfehler()));
  auto a = adresse_zerlegen(e.url);
  d.set("host", a ? a->host : e.url);
  return d;
}

}  // namespace taverdo
