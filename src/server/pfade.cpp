// Program folder, packaged-run test and the active database.
#include "server/pfade.h"

#include <filesystem>
#include <mutex>

#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {
// The setter writes this string without a lock and BASE_DIR() hands out a reference to it, so it
// must be set before other threads read it.
std::string g_base_dir;
std::mutex g_db_mutex;
// Starts as an empty record, not null, because the readers dereference it unchecked.
std::shared_ptr<const AktiveDatenbank> g_db = std::make_shared<AktiveDatenbank>();
}  // namespace

void programmordner_festlegen(const std::string& ordner) {
  g_base_dir = plattform::pfadtext(fs::absolute(plattform::pfad(ordner)).lexically_normal());
  // "/srv/app/" becomes "/srv/app"; the size check keeps a lone "/" intact.
  while (g_base_dir.size() > 1 && (g_base_dir.back() == '/' || g_base_dir.back() == '\\'))
    g_base_dir.pop_back();
}

const std::string& BASE_DIR() { return g_base_dir; }
std::string CONFIG_PATH() { return plattform::pfadtext(plattform::pfad(g_base_dir) / "verzeichnis.ini"); }
std::string STANDARD_DB() { return plattform::pfadtext(plattform::pfad(g_base_dir) / "verzeichnis.db"); }

// If the marker cannot be checked, exists() yields false and the run counts as packaged.
bool ist_paketiert() {
  std::error_code ec;
  return !fs::exists(plattform::pfad(g_base_dir) / "taverdo.entwicklung", ec);
}

std::shared_ptr<const AktiveDatenbank> aktive_datenbank() {
  std::lock_guard lock(g_db_mutex);
  return g_db;
}
// Calling DB_PATH() and DB_QUELLE() in turn may straddle a replacement; take one snapshot when
// both must match.
std::string DB_PATH() { return aktive_datenbank()->pfad; }
std::string DB_QUELLE() { return aktive_datenbank()->quelle; }

void aktive_datenbank_setzen(std::string pfad, std::string quelle) {
  auto neu = std::make_shared<AktiveDatenbank>(AktiveDatenbank{std::move(pfad), std::move(quelle)});
  std::lock_guard lock(g_db_mutex);
  g_db = std::move(neu);
}

void db_quelle_setzen(std::string quelle) {
  std::lock_guard lock(g_db_mutex);
  // Builds a new record because earlier snapshots may still be in use; reading the path under the
  // same lock keeps a concurrent path change from being lost.
  g_db = std::make_shared<AktiveDatenbank>(AktiveDatenbank{g_db->pfad, std::move(quelle)});
}

std::string absoluter_pfad(const std::string& pfad, const std::string& basis) {
  fs::path p = plattform::pfad(pfad);
  // "../a.db" against "/srv/app" becomes "/srv/a.db", purely textually: symbolic links are not
  // resolved.
  if (p.is_relative()) p = plattform::pfad(basis) / p;
  return plattform::pfadtext(p.lexically_normal());
}

std::string pfad_normalisiert(const std::string& pfad) { return plattform::windows_normalform(pfad); }

}  // namespace taverdo
