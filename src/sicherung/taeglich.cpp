// The thread of the daily backup and the state of the last automatic attempt.
#include "sicherung/taeglich.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/datum.h"
#include "platform/datei.h"
#include "platform/zeit.h"
#include "server/pfade.h"
#include "server/ruhe.h"
#include "server/schema.h"
#include "sicherung/aufbewahrung.h"
#include "sicherung/bestand.h"
#include "users/benutzer.h"

namespace taverdo {

namespace {

using Uhr = std::chrono::steady_clock;

std::mutex stand_sperre;
std::shared_ptr<const AutomatikStand> stand = std::make_shared<AutomatikStand>();

// What the thread waits on. Never destroyed: the thread is detached and
// waits on it until the process ends, and glibc's destructor of a
// condition variable waits for the threads blocked on it, so a static one
// would hang every exit that runs destructors.
struct Takt {
  std::mutex sperre;
  std::condition_variable wecker;
  bool angestossen = false;
};

Takt& takt() {
  static Takt* t = new Takt;  // never destroyed, see above
  return *t;
}

// The day for which a daily backup of this database is known to exist.
struct Erledigt {
  std::string pfad;
  Tag tag;
};
std::mutex erledigt_sperre;
Erledigt erledigt;

void stand_setzen(AutomatikStand s) {
  auto neu = std::make_shared<const AutomatikStand>(std::move(s));
  std::lock_guard l(stand_sperre);
  stand = std::move(neu);
}

bool ruhig() { return ruhe_ms() >= RUHE_SEKUNDEN * 1000LL; }

// One attempt, its console line and its state.
void versuch(Uhr::time_point& naechster) {
  try {
    std::string pfad = taegliche_sicherung_machen();
    stand_setzen({});
    std::cout << "Tägliche Sicherung gespeichert: " << pfad << std::endl;
  } catch (const std::exception& e) {
    stand_setzen({e.what(), now_iso()});
    naechster = Uhr::now() + std::chrono::minutes(WIEDERHOLUNG_MINUTEN);
    std::cerr << "WARNUNG: Die tägliche Sicherung ist fehlgeschlagen (" << e.what() << "). Nächster Versuch in "
              << WIEDERHOLUNG_MINUTEN << " Minuten; Speicherplatz und Schreibrecht prüfen." << std::endl;
  }
}

[[noreturn]] void schleife(Uhr::time_point naechster) {
  while (true) {
    bool jetzt = false;
    {
      Takt& t = takt();
      std::unique_lock l(t.sperre);
      t.wecker.wait_for(l, std::chrono::seconds(PRUEF_TAKT_SEKUNDEN), [&t] { return t.angestossen; });
      jetzt = t.angestossen;
      t.angestossen = false;
    }
    try {
      if ((jetzt || (Uhr::now() >= naechster && ruhig())) && taegliche_sicherung_faellig()) versuch(naechster);
    } catch (...) {
      // Nothing may end the thread; the next round tries again.
    }
  }
}

}  // namespace

std::shared_ptr<const AutomatikStand> automatik_stand() {
  std::lock_guard l(stand_sperre);
  return stand;
}

void taegliche_sicherung_starten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] {
    // At start nobody works yet: a due backup is made before serving.
    Uhr::time_point naechster{};
    try {
      reste_entfernen(sicherungs_ordner(DB_PATH()));
      if (taegliche_sicherung_faellig()) versuch(naechster);
    } catch (...) {
      // The thread tries again.
    }
    std::thread([naechster] { schleife(naechster); }).detach();
  });
}

void taegliche_sicherung_anstossen() {
  Takt& t = takt();
  {
    std::lock_guard l(t.sperre);
    t.angestossen = true;
  }
  t.wecker.notify_all();
}

bool taegliche_sicherung_faellig() {
  const std::string pfad = DB_PATH();
  const Tag h = heute();
  {
    std::lock_guard l(erledigt_sperre);
    if (erledigt.pfad == pfad && erledigt.tag == h) return false;
  }
  // A missing or foreign file is not opened; a register without users has
  // nothing to keep yet.
  if (datenbank_problem() || !benutzer_vorhanden()) return false;
  for (const auto& s : sicherungen(sicherungs_ordner(pfad))) {
    if (s.grund == GRUND_TAEGLICH && s.tag == h) {
      std::lock_guard l(erledigt_sperre);
      erledigt = {pfad, h};
      return false;
    }
  }
  return true;
}

std::string taegliche_sicherung_machen() {
  const std::string pfad = datenbank_sichern(GRUND_TAEGLICH);
  const std::string ordner = pfadtext(dateipfad(pfad).parent_path());
  for (const auto& f : aufbewahrung_anwenden(ordner))
    std::cerr << "WARNUNG: Alte Sicherung konnte nicht gelöscht werden (" << f << ")." << std::endl;
  return pfad;
}

}  // namespace taverdo
