// The writer queue per database file (a ticket lock that a writer may leave
// when its wait runs out) and the lock wait of every connection.
#include "server/schreibschlange.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "server/db.h"

namespace taverdo::db {

using Uhr = std::chrono::steady_clock;

struct Schlange {
  std::mutex m;
  std::condition_variable cv;
  std::uint64_t naechste = 0;  // the ticket the next writer draws
  std::uint64_t dran = 0;      // the ticket whose writer holds the queue
  // Tickets of writers that gave up waiting: skipped when their turn comes.
  std::set<std::uint64_t> aufgegeben;
  std::thread::id inhaber;
  int tiefe = 0;
};

namespace {

std::atomic<std::int64_t> g_schlange_ns{0}, g_sperre_ns{0}, g_schreibtransaktionen{0}, g_gehalten_ns{0},
    g_commit_ns{0}, g_sperre_schreiber_ns{0}, g_begin_ns{0};
// Raised whenever a writer of this process takes or gives back its turn.
std::atomic<std::uint64_t> g_schreibstand{0};
thread_local int t_schreibrechte = 0;

std::int64_t ns_seit(Uhr::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Uhr::now() - t).count();
}

// One queue per file, kept for the life of the process (a handful of paths).
std::shared_ptr<Schlange> schlange_fuer(const std::string& pfad) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<Schlange>> alle;
  std::lock_guard<std::mutex> lk(m);
  auto& s = alle[pfad];
  if (!s) s = std::make_shared<Schlange>();
  return s;
}

// Given back locks, two kinds, each a generation counter that waiting
// connections watch: a reader that meets a commit waits for the end of a
// transaction, a commit that meets readers for the end of a reading
// statement. Kept apart, the many statement ends do not wake every reader
// waiting for a commit, only to find the write lock still held.
struct Freigabe {
  std::mutex m;
  std::condition_variable cv;
  std::uint64_t generation = 0;
  std::atomic<int> wartende{0};

  void abwarten(std::chrono::microseconds hoechstens) {
    std::unique_lock<std::mutex> lk(m);
    const std::uint64_t g = generation;
    ++wartende;
    cv.wait_for(lk, hoechstens, [&] { return generation != g; });
    --wartende;
  }
  void melden() {
    if (wartende.load(std::memory_order_relaxed) == 0) return;
    {
      std::lock_guard<std::mutex> lk(m);
      ++generation;
    }
    cv.notify_all();
  }
};

Freigabe g_lesen_frei, g_schreiben_frei;

thread_local Uhr::time_point t_wartebeginn;
thread_local std::optional<Uhr::time_point> t_wartebeginn_vorgabe;

// SQLite calls this while the lock it needs is held elsewhere; anzahl counts
// the calls for the same lock. A lock of this process is given back with a
// call of lesen_beendet_melden or transaktion_beendet_melden, which ends the
// wait at once; the short upper
// bound covers locks of other programs (and a notice missed by a hair).
int sperre_abwarten(void*, int anzahl) {
  const auto jetzt = Uhr::now();
  if (anzahl == 0) t_wartebeginn = t_wartebeginn_vorgabe.value_or(jetzt);
  if (jetzt - t_wartebeginn >= std::chrono::seconds(SPERR_WARTEZEIT)) return 0;
  const auto hoechstens = std::chrono::microseconds(std::min(2000, 100 << std::min(anzahl, 5)));
  (t_schreibrechte > 0 ? g_lesen_frei : g_schreiben_frei).abwarten(hoechstens);
  const std::int64_t ns = ns_seit(jetzt);
  g_sperre_ns += ns;
  if (t_schreibrechte > 0) g_sperre_schreiber_ns += ns;
  return 1;
}

}  // namespace

Schreibrecht::Schreibrecht(const std::string& pfad)
    : Schreibrecht(pfad, std::chrono::seconds(SPERR_WARTEZEIT)) {}

Schreibrecht::Schreibrecht(const std::string& pfad, std::chrono::milliseconds frist) {
  if (pfad.empty() || pfad == ":memory:") return;
  auto s = schlange_fuer(pfad);
  std::unique_lock<std::mutex> lk(s->m);
  if (s->tiefe > 0 && s->inhaber == std::this_thread::get_id()) {
    ++s->tiefe;
    schlange_ = std::move(s);
    return;
  }
  const auto beginn = Uhr::now();
  const std::uint64_t ticket = s->naechste++;
  const bool dran = s->cv.wait_until(lk, beginn + frist, [&] { return s->dran == ticket; });
  g_schlange_ns += ns_seit(beginn);
  if (!dran) {
    s->aufgegeben.insert(ticket);
    throw Fehler("database is locked", SQLITE_BUSY);
  }
  s->inhaber = std::this_thread::get_id();
  s->tiefe = 1;
  g_schreibstand.fetch_add(1);
  seit_ = Uhr::now();
  ++t_schreibrechte;
  schlange_ = std::move(s);
}

Schreibrecht::~Schreibrecht() {
  if (!schlange_) return;
  Schlange& s = *schlange_;
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (--s.tiefe > 0) return;
    g_gehalten_ns += ns_seit(seit_);
    --t_schreibrechte;
    s.inhaber = {};
    // Raised at both ends of the turn: what was read before or during it
    // is never taken for what is there after it.
    g_schreibstand.fetch_add(1);
    ++s.dran;
    while (s.aufgegeben.erase(s.dran)) ++s.dran;
  }
  s.cv.notify_all();
  // A step that wrote past the connections (an online backup into the
  // file) ends here too.
  transaktion_beendet_melden();
}

std::uint64_t schreibstand() { return g_schreibstand.load(); }

void sperrwarten_setzen(sqlite3* h) { sqlite3_busy_handler(h, sperre_abwarten, nullptr); }

void lesen_beendet_melden() { g_lesen_frei.melden(); }

void transaktion_beendet_melden() {
  g_schreiben_frei.melden();
  g_lesen_frei.melden();
}

Wartezeiten wartezeiten() {
  return {g_schlange_ns.load(), g_sperre_ns.load(), g_schreibtransaktionen.load(),
          g_gehalten_ns.load(), g_commit_ns.load(), g_sperre_schreiber_ns.load(),
          g_begin_ns.load()};
}

namespace intern {
void wartebeginn_vorgeben(Uhr::time_point beginn) { t_wartebeginn_vorgabe = beginn; }
void wartebeginn_loeschen() { t_wartebeginn_vorgabe.reset(); }
void schreibtransaktion_zaehlen() { ++g_schreibtransaktionen; }
void commit_zaehlen(std::int64_t ns) { g_commit_ns += ns; }
void begin_zaehlen(std::int64_t ns) { g_begin_ns += ns; }
}  // namespace intern

}  // namespace taverdo::db
