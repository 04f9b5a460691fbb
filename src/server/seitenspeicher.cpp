// The store of compressed page parts: a short list under a mutex, searched
// by key; values are immutable and shared, so a request keeps what it took
// even when a newer state replaces it.
#include "server/seitenspeicher.h"

#include <filesystem>
#include <list>
#include <mutex>

#include "platform/pfad.h"
#include "server/schreibschlange.h"

namespace taverdo {

namespace {

struct Eintrag {
  std::string schluessel;
  Datenstand stand;
  std::shared_ptr<const void> wert;
  size_t groesse = 0;
};

std::mutex g_m;
std::list<Eintrag>& eintraege() {
  static auto* l = new std::list<Eintrag>();  // lives as long as the process
  return *l;
}
size_t g_belegt = 0;

}  // namespace

std::optional<Datenstand> datenstand(db::Verbindung& con) {
  Datenstand d;
  d.programm = db::schreibstand();
  const std::optional<std::string> kopf = con.dateikopf();
  // Bytes 18 and 19: 1 for the rollback journal, 2 for WAL.
  if (!kopf || kopf->size() < 40 || (*kopf)[18] != 1 || (*kopf)[19] != 1) return std::nullopt;
  d.kopf = kopf->substr(24, 16);
  // And the file's size and time of change: a file put in place of the
  // database by other means than SQLite (a copy over it) changes them.
  std::error_code ec;
  const auto datei = plattform::pfad(con.pfad());
  const auto zeit = std::filesystem::last_write_time(datei, ec);
  if (ec) return std::nullopt;
  const auto groesse = std::filesystem::file_size(datei, ec);
  if (ec) return std::nullopt;
  d.kopf += std::to_string(zeit.time_since_epoch().count()) + "/" + std::to_string(groesse);
  return d;
}

std::shared_ptr<const void> gespeichert(const std::string& schluessel, const Datenstand& jetzt) {
  std::lock_guard lk(g_m);
  for (const auto& e : eintraege())
    if (e.schluessel == schluessel) return e.stand == jetzt ? e.wert : nullptr;
  return nullptr;
}

void speichern(const std::string& schluessel, const Datenstand& stand, std::shared_ptr<const void> wert,
               size_t groesse) {
  if (groesse > SEITENSPEICHER_MAX) return;
  std::shared_ptr<const void> weg;  // released outside the lock
  std::lock_guard lk(g_m);
  auto& l = eintraege();
  for (auto it = l.begin(); it != l.end(); ++it)
    if (it->schluessel == schluessel) {
      g_belegt -= it->groesse;
      weg = std::move(it->wert);
      l.erase(it);
      break;
    }
  while (!l.empty() && g_belegt + groesse > SEITENSPEICHER_MAX) {
    g_belegt -= l.front().groesse;
    l.pop_front();
  }
  l.push_back(Eintrag{schluessel, stand, std::move(wert), groesse});
  g_belegt += groesse;
}

}  // namespace taverdo
