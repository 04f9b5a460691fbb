// SQLite access: a thin RAII wrapper with bound parameters only, rows readable
// by column name, and the program's transaction rule: a transaction begins
// with the first changing statement and ends only with an explicit commit;
// whatever is not committed when the connection closes is rolled back.
//
// Locks: reading needs no transaction, so a reading statement holds SQLite's
// shared lock only while it runs; a write transaction holds the writer queue
// of its file (schreibschlange.h) and takes the write lock at its start.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/schreibschlange.h"

struct sqlite3;
struct sqlite3_stmt;

namespace taverdo::db {

// Any error reported by SQLite. what() is SQLite's own error text.
class Fehler : public std::runtime_error {
 public:
  explicit Fehler(const std::string& text, int code = 1) : std::runtime_error(text), code_(code) {}
  // SQLite's primary result code (SQLITE_BUSY, SQLITE_FULL, ...).
  int code() const { return code_; }
  // Another connection or program held the lock past the wait.
  bool gesperrt() const;
  // The database was replaced (restored) after the request checked its
  // sign-in: the write is refused, nothing was changed.
  bool ersetzt() const { return code_ == ERSETZT; }
  // The code of such a refusal, outside SQLite's result codes.
  static constexpr int ERSETZT = 0x1000;

 private:
  int code_;
};

// A bound parameter or a column value. Text is the normal case; the program
// never stores NULL, but old or foreign files may hold one.
using Wert = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct Param {
  Wert wert;
  Param(std::nullptr_t) : wert(nullptr) {}
  Param(int v) : wert(static_cast<std::int64_t>(v)) {}
  Param(long v) : wert(static_cast<std::int64_t>(v)) {}
  Param(long long v) : wert(static_cast<std::int64_t>(v)) {}
  Param(double v) : wert(v) {}
  Param(const char* v) : wert(std::string(v)) {}
  Param(std::string v) : wert(std::move(v)) {}
  Param(std::string_view v) : wert(std::string(v)) {}
};

// One result row. Columns by name or by position; a missing name throws.
class Zeile {
 public:
  Zeile(std::shared_ptr<const std::vector<std::string>> namen, std::vector<Wert> werte);
  // Column as text: numbers are formatted, NULL is the empty text.
  std::string text(const std::string& spalte) const;
  std::string text(size_t i) const;
  // Column as integer: text is parsed, NULL is 0.
  std::int64_t zahl(const std::string& spalte) const;
  std::int64_t zahl(size_t i) const;
  const Wert& wert(size_t i) const { return werte_.at(i); }
  // For callers that take the values over (moving texts out of the row).
  Wert& wert_aendern(size_t i) { return werte_.at(i); }
  bool hat(const std::string& spalte) const;
  size_t groesse() const { return werte_.size(); }
  const std::vector<std::string>& namen() const { return *namen_; }
  // Shorthand for text(spalte).
  std::string operator[](const std::string& spalte) const { return text(spalte); }

 private:
  size_t index(const std::string& spalte) const;
  std::shared_ptr<const std::vector<std::string>> namen_;
  std::vector<Wert> werte_;
};

using Zeilen = std::vector<Zeile>;

// The current row of a running query as texts, valid only while the
// callback that receives it runs (the texts live in SQLite's memory).
class Textzeile {
 public:
  explicit Textzeile(sqlite3_stmt* s) : s_(s) {}
  // Column i as text: numbers as SQLite formats them, NULL as the empty text.
  std::string_view text(int i) const;

 private:
  sqlite3_stmt* s_;
};

// SPERR_WARTEZEIT: seconds a statement waits for another connection's lock.
inline constexpr int SPERR_WARTEZEIT = 15;

class Verbindung {
 public:
  // Opens (and creates, if missing) the file with the lock wait set.
  static Verbindung oeffnen(const std::string& pfad, bool fremdschluessel);
  // Opens an existing file for reading and writing; never creates it.
  static Verbindung oeffnen_vorhanden(const std::string& pfad);
  // Opens an existing file read-only (never creates or changes it).
  static Verbindung oeffnen_lesend(const std::string& pfad);

  Verbindung(Verbindung&&) noexcept;
  Verbindung& operator=(Verbindung&&) noexcept;
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;
  // Rolls back whatever was not committed, then closes.
  ~Verbindung();

  // Runs a query and returns every row.
  Zeilen abfragen(const std::string& sql, const std::vector<Param>& params = {});
  // Runs a query and hands its column names once, then every row, to the
  // callbacks, without building a Zeile per row.
  void zeilenweise(const std::string& sql, const std::vector<Param>& params,
                   const std::function<void(const std::vector<std::string>& namen)>& kopf,
                   const std::function<void(const Textzeile& zeile)>& zeile);
  // The first row, or nothing.
  std::optional<Zeile> eine(const std::string& sql, const std::vector<Param>& params = {});
  // Runs a changing statement; opens the transaction first if none is open.
  // Returns the number of changed rows.
  int ausfuehren(const std::string& sql, const std::vector<Param>& params = {});
  // Runs statements outside the transaction rule (schema scripts, pragmas).
  // Never BEGIN: a write transaction is opened by transaktion_beginnen.
  void skript(const std::string& sql);
  // Opens the write transaction now, if none is open: waits for this
  // process's writers before it in the file's queue, then BEGIN IMMEDIATE,
  // so the transaction holds the write lock from its start and never needs
  // a retry. For a write that must rest on what it reads (checks under the
  // lock); otherwise the first changing statement opens it.
  void transaktion_beginnen();
  // A check that runs right after every BEGIN IMMEDIATE of this
  // connection, under the write lock; when it throws, the transaction is
  // rolled back and the error passed on.
  void schreibpruefung_setzen(std::function<void(Verbindung&)> pruefung) { pruefung_ = std::move(pruefung); }
  // Commits the open transaction, if any, and gives the queue on.
  void commit();
  // Rolls back the open transaction, if any, and gives the queue on.
  void rollback();
  // The first 100 bytes of the database file (its header), read through
  // SQLite's own file of this connection while a reading statement holds
  // the shared lock, so that no commit is half written; nothing when the
  // file cannot be read so.
  std::optional<std::string> dateikopf();
  std::int64_t letzte_id() const;
  bool in_transaktion() const;
  const std::string& pfad() const { return pfad_; }
  // The SQLite handle, for what the wrapper does not cover (the online
  // backup of the self-update).
  sqlite3* roh() const { return h_; }

 private:
  Verbindung(sqlite3* h, std::string pfad) : h_(h), pfad_(std::move(pfad)) {}
  void schliessen() noexcept;
  // After every statement: at the end of a transaction the queue goes to
  // the next writer, and waiting connections learn of the freed lock.
  class NachAnweisung;
  void nach_anweisung() noexcept;
  sqlite3* h_ = nullptr;
  std::string pfad_;
  // The turn in the writer queue while a write transaction is open.
  std::unique_ptr<Schreibrecht> recht_;
  std::function<void(Verbindung&)> pruefung_;
};

}  // namespace taverdo::db
