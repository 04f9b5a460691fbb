// Writers of one database file queue inside the program, one at a time and
// in the order they came, instead of spinning in SQLite's busy handler: a
// save waits for the save before it and for no sleep. Readers that meet a
// writer's commit (and a commit that meets readers) wait for the moment a
// lock is given back in this process, not for a fixed sleep.
//
// SQLite's file lock stays the lock between programs: the queue only orders
// this process's writers before they ask SQLite for it, and the wait for
// another program's lock keeps the 15 seconds.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;

namespace taverdo::db {

struct Schlange;

// Holds the writer queue of a database file for its lifetime: no other
// writer of this process begins a transaction on that file meanwhile.
// Every write transaction of a Verbindung holds it from BEGIN IMMEDIATE to
// COMMIT or ROLLBACK; a step that must change the live file as a whole
// (replacing it by a backup) holds it around that step. The same thread may
// take it again for the same file (the inner guard then only counts), so a
// step holding it can still write through a Verbindung of its own.
class Schreibrecht {
 public:
  // Waits at the end of the queue of pfad (as the connections spell it,
  // DB_PATH() for the active database) for at most the lock wait; then
  // throws db::Fehler "database is locked" (SQLITE_BUSY) and leaves the
  // queue. An empty path and ":memory:" are private to a connection and
  // need no turn.
  explicit Schreibrecht(const std::string& pfad);
  Schreibrecht(const std::string& pfad, std::chrono::milliseconds frist);
  ~Schreibrecht();
  Schreibrecht(const Schreibrecht&) = delete;
  Schreibrecht& operator=(const Schreibrecht&) = delete;

 private:
  std::shared_ptr<Schlange> schlange_;
  std::chrono::steady_clock::time_point seit_;
};

// A number raised whenever a writer of this process takes its turn in a
// queue and when it gives it back (every write transaction, every step
// that changes a file as a whole): equal before and after a reading, no
// writer of this process has begun or ended in between.
std::uint64_t schreibstand();

// Installs the lock wait on a connection: SQLITE_BUSY is retried until the
// lock is free or SPERR_WARTEZEIT has passed since the first attempt.
void sperrwarten_setzen(sqlite3* h);

// Tell waiting connections that this process has given a lock back: a
// reading statement finished (for commits waiting for readers), or a
// transaction ended (for readers waiting for a commit, and commits). Cheap
// when nobody waits.
void lesen_beendet_melden();
void transaktion_beendet_melden();

// Time spent waiting since the start of the process, for the benchmarks:
// in the writer queue and in the lock wait of SQLite (both summed over all
// threads), and the number of write transactions begun.
// Also how long the queue was held in all, and how much of that went to
// COMMIT (waiting for readers to finish, writing and syncing the file).
struct Wartezeiten {
  std::int64_t schlange_ns = 0;
  std::int64_t sperre_ns = 0;
  std::int64_t schreibtransaktionen = 0;
  std::int64_t gehalten_ns = 0;
  std::int64_t commit_ns = 0;
  // The part of sperre_ns that writers holding the queue waited (for
  // readers to give their shared locks back).
  std::int64_t sperre_schreiber_ns = 0;
  // BEGIN IMMEDIATE once the queue was held (waiting for another program).
  std::int64_t begin_ns = 0;
};
Wartezeiten wartezeiten();

namespace intern {
// The lock wait of a write transaction counts from its place in the queue:
// the time spent there is taken off SQLite's wait for BEGIN IMMEDIATE.
void wartebeginn_vorgeben(std::chrono::steady_clock::time_point beginn);
void wartebeginn_loeschen();
void schreibtransaktion_zaehlen();
void commit_zaehlen(std::int64_t ns);
void begin_zaehlen(std::int64_t ns);
}  // namespace intern

}  // namespace taverdo::db
