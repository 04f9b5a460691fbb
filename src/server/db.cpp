// SQLite wrapper: prepared statements with bound parameters, one place that
// checks return codes, and the implicit-transaction rule of the program.
#include "server/db.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace taverdo::db {

namespace {

// Wraps SQLite so that callers see rows, values and exceptions instead of handles and return
// codes. A Verbindung owns the connection; each query builds a short-lived Anweisung that
// prepares, binds and steps, and spalte converts the cells. A statement that writes while no
// transaction is open starts one first, and the change lasts only if the caller then calls commit,
// because closing the connection rolls back. Failures surface as Fehler carrying the primary
// result code, on which gesperrt relies.
[[noreturn]] void werfen(sqlite3* h) {
  if (!h) throw Fehler("out of memory", SQLITE_NOMEM);
  throw Fehler(sqlite3_errmsg(h), sqlite3_errcode(h) & 0xff);
}

// Owns one prepared statement.
class Anweisung {
 public:
  Anweisung(sqlite3* h, const std::string& sql) : h_(h) {
    const char* rest = nullptr;
    // A failed prepare leaves s_ null, so nothing leaks although the destructor does not run after
    // a throwing constructor.
    if (sqlite3_prepare_v2(h, sql.c_str(), static_cast<int>(sql.size()), &s_, &rest) != SQLITE_OK)
      werfen(h);
    // SQLite reports success without a statement when the text is empty or holds just a comment.
    if (!s_) throw Fehler("leere SQL-Anweisung");
  }
  ~Anweisung() { sqlite3_finalize(s_); }
  Anweisung(const Anweisung&) = delete;
  Anweisung& operator=(const Anweisung&) = delete;

  void binden(const std::vector<Param>& params) {
    // SQLite treats an unbound parameter as NULL, so without this check a missing value would be
    // stored silently.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(s_))
      throw Fehler("falsche Anzahl von Parametern");
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, the vector from 0.
      int idx = static_cast<int>(i) + 1;
      int rc = std::visit(
          [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(s_, idx);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(s_, idx, v);
            else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(s_, idx, v);
            else
              return sqlite3_bind_text(s_, idx, v.data(), static_cast<int>(v.size()),
                                       SQLITE_TRANSIENT);
          },
          params[i].wert);
      if (rc != SQLITE_OK) werfen(h_);
    }
  }
  // True means a row is ready to read, false that the statement has finished; any other result
  // throws.
  bool schritt() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    werfen(h_);
  }
  bool nur_lesend() const { return sqlite3_stmt_readonly(s_) != 0; }
  sqlite3_stmt* roh() const { return s_; }

 private:
  sqlite3* h_;
  sqlite3_stmt* s_ = nullptr;
};

Wert spalte(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return sqlite3_column_double(s, i);
    default: {
      // The text is fetched before its length because the call may convert the value to UTF-8 and
      // so change the byte count. Blobs also take this branch, and an empty one gives a null
      // pointer.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
    }
  }
}

std::string als_text(const Wert& w) {
  if (auto* t = std::get_if<std::string>(&w)) return *t;
  if (auto* n = std::get_if<std::int64_t>(&w)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&w)) {
    char buf[64];
    // 17 significant digits are enough to read the same double back; 0.1 appears as
    // "0.10000000000000001".
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  return "";
}

std::int64_t als_zahl(const Wert& w) {
  if (auto* n = std::get_if<std::int64_t>(&w)) return *n;
  if (auto* d = std::get_if<double>(&w)) return static_cast<std::int64_t>(*d);
  if (auto* t = std::get_if<std::string>(&w)) {
    std::int64_t v = 0;
    // Takes the leading digits and ignores the rest: "12abc" gives 12. Text without a leading
    // number, or a number out of range, leaves 0.
    std::from_chars(t->data(), t->data() + t->size(), v);
    return v;
  }
  return 0;
}

}  // namespace

// Compares primary codes, which works because the low byte is kept when Fehler is built: the
// extended busy code 517 becomes 5, SQLITE_BUSY.
bool Fehler::gesperrt() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }

// All rows of one result share a single list of column names.
Zeile::Zeile(std::shared_ptr<const std::vector<std::string>> namen, std::vector<Wert> werte)
    : namen_(std::move(namen)), werte_(std::move(werte)) {}

// Exact, case-sensitive search; if two columns share a name, the first one wins.
size_t Zeile::index(const std::string& spalte) const {
  for (size_t i = 0; i < namen_->size(); ++i)
    if ((*namen_)[i] == spalte) return i;
  throw std::out_of_range("Spalte nicht vorhanden: " + spalte);
}
bool Zeile::hat(const std::string& spalte) const {
  for (const auto& n : *namen_)
    if (n == spalte) return true;
  return false;
}
std::string Zeile::text(const std::string& spalte) const { return als_text(werte_[index(spalte)]); }
std::string Zeile::text(size_t i) const { return als_text(werte_.at(i)); }
std::int64_t Zeile::zahl(const std::string& spalte) const { return als_zahl(werte_[index(spalte)]); }
std::int64_t Zeile::zahl(size_t i) const { return als_zahl(werte_.at(i)); }

namespace {

// No memory statistics: SQLite counts every allocation under one mutex of
// the whole process, so concurrent reads queued on it. Without them a soft
// heap limit is not enforced; the memory of a read is bounded by its own
// small page cache instead (`LESE_CACHE` in anfrage.cpp), sorts spill to
// temporary files at the cache size. Before the first connection: SQLite
// takes its configuration only before it starts.
void speicher_einrichten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Verbindung Verbindung::oeffnen(const std::string& pfad, bool fremdschluessel) {
  speicher_einrichten();
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(pfad.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : "out of memory";
    sqlite3_close(h);
    throw Fehler(msg, rc & 0xff);
  }
  sqlite3_extended_result_codes(h, 0);
  sperrwarten_setzen(h);
  Verbindung v(h, pfad);
  // Has no effect inside a transaction, so it is set right after opening.
  if (fremdschluessel) v.skript("PRAGMA foreign_keys = ON");
  return v;
}

namespace {
sqlite3* oeffnen_mit(const std::string& pfad, int flags) {
  speicher_einrichten();
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(pfad.c_str(), &h, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : "out of memory";
    sqlite3_close(h);
    throw Fehler(msg, rc & 0xff);
  }
  sperrwarten_setzen(h);
  return h;
}
}  // namespace

Verbindung Verbindung::oeffnen_vorhanden(const std::string& pfad) {
  return Verbindung(oeffnen_mit(pfad, SQLITE_OPEN_READWRITE), pfad);
}

Verbindung Verbindung::oeffnen_lesend(const std::string& pfad) {
  return Verbindung(oeffnen_mit(pfad, SQLITE_OPEN_READONLY), pfad);
}

// Runs after a statement is finalized, however it ended.
class Verbindung::NachAnweisung {
 public:
  explicit NachAnweisung(Verbindung& v) : v_(v) {}
  ~NachAnweisung() { v_.nach_anweisung(); }
  NachAnweisung(const NachAnweisung&) = delete;
  NachAnweisung& operator=(const NachAnweisung&) = delete;

 private:
  Verbindung& v_;
};

Verbindung::Verbindung(Verbindung&& o) noexcept
    : h_(o.h_), pfad_(std::move(o.pfad_)), recht_(std::move(o.recht_)), pruefung_(std::move(o.pruefung_)) {
  o.h_ = nullptr;
}
Verbindung& Verbindung::operator=(Verbindung&& o) noexcept {
  if (this != &o) {
    schliessen();
    h_ = o.h_;
    pfad_ = std::move(o.pfad_);
    recht_ = std::move(o.recht_);
    pruefung_ = std::move(o.pruefung_);
    o.h_ = nullptr;
  }
  return *this;
}
Verbindung::~Verbindung() { schliessen(); }

void Verbindung::schliessen() noexcept {
  if (!h_) return;
  if (!sqlite3_get_autocommit(h_)) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(h_);
  h_ = nullptr;
  if (recht_) {
    recht_.reset();
  } else {
    lesen_beendet_melden();
  }
}

void Verbindung::transaktion_beginnen() {
  if (!sqlite3_get_autocommit(h_)) return;
  const auto beginn = std::chrono::steady_clock::now();
  if (!recht_) recht_ = std::make_unique<Schreibrecht>(pfad_);
  const auto nach_schlange = std::chrono::steady_clock::now();
  // The lock wait of the whole step counts from the place in the queue.
  intern::wartebeginn_vorgeben(beginn);
  try {
    skript("BEGIN IMMEDIATE");
  } catch (...) {
    intern::wartebeginn_loeschen();
    recht_.reset();
    throw;
  }
  intern::wartebeginn_loeschen();
  if (pruefung_) {
    try {
      pruefung_(*this);
    } catch (...) {
      // Rolled back at once: the queue goes on to the next writer.
      sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
      recht_.reset();  // tells the readers waiting for this transaction
      throw;
    }
  }
  intern::schreibtransaktion_zaehlen();
  intern::begin_zaehlen(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - nach_schlange)
          .count());
}

Zeilen Verbindung::abfragen(const std::string& sql, const std::vector<Param>& params) {
  const NachAnweisung nachher(*this);
  Anweisung a(h_, sql);
  a.binden(params);
  if (!a.nur_lesend()) transaktion_beginnen();
  int n = sqlite3_column_count(a.roh());
  auto namen = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < n; ++i) namen->emplace_back(sqlite3_column_name(a.roh(), i));
  Zeilen zeilen;
  while (a.schritt()) {
    std::vector<Wert> werte;
    werte.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) werte.push_back(spalte(a.roh(), i));
    zeilen.emplace_back(namen, std::move(werte));
  }
  return zeilen;
}

// The view points into SQLite's memory and ends with the next step; text kept longer has to be
// copied. NULL gives an empty view.
std::string_view Textzeile::text(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(s_, i))};
}

void Verbindung::zeilenweise(const std::string& sql, const std::vector<Param>& params,
                             const std::function<void(const std::vector<std::string>& namen)>& kopf,
                             const std::function<void(const Textzeile& zeile)>& zeile) {
  const NachAnweisung nachher(*this);
  Anweisung a(h_, sql);
  a.binden(params);
  if (!a.nur_lesend()) transaktion_beginnen();
  int n = sqlite3_column_count(a.roh());
  std::vector<std::string> namen;
  namen.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) namen.emplace_back(sqlite3_column_name(a.roh(), i));
  kopf(namen);
  const Textzeile z(a.roh());
  while (a.schritt()) zeile(z);
}

std::optional<Zeile> Verbindung::eine(const std::string& sql, const std::vector<Param>& params) {
  // Reads the complete result before keeping the first row, so a query matching many rows still
  // loads them all.
  auto z = abfragen(sql, params);
  if (z.empty()) return std::nullopt;
  return std::move(z.front());
}

int Verbindung::ausfuehren(const std::string& sql, const std::vector<Param>& params) {
  const NachAnweisung nachher(*this);
  Anweisung a(h_, sql);
  a.binden(params);
  if (!a.nur_lesend()) transaktion_beginnen();
  while (a.schritt()) {
  }
  return sqlite3_changes(h_);
}

void Verbindung::skript(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // SQLite allocated the message, so it is copied first and then released with sqlite3_free.
    std::string msg = err ? err : sqlite3_errmsg(h_);
    sqlite3_free(err);
    throw Fehler(msg, rc & 0xff);
  }
}

void Verbindung::commit() {
  const NachAnweisung nachher(*this);
  // A commit that cannot get the exclusive lock throws and keeps its
  // transaction (and its turn) until the caller rolls back or closes.
  if (sqlite3_get_autocommit(h_)) return;
  const auto beginn = std::chrono::steady_clock::now();
  skript("COMMIT");
  intern::commit_zaehlen(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - beginn)
          .count());
}
void Verbindung::rollback() {
  const NachAnweisung nachher(*this);
  if (!sqlite3_get_autocommit(h_)) skript("ROLLBACK");
}

void Verbindung::nach_anweisung() noexcept {
  // Inside a transaction every lock stays until its end.
  if (!h_ || !sqlite3_get_autocommit(h_)) return;
  // The transaction has ended (committed, rolled back, or rolled back by
  // SQLite itself after an error): the next writer's turn. And a statement
  // outside a transaction has given its shared lock back: a commit waiting
  // for readers, or readers waiting for a commit, may try again.
  if (recht_) {
    recht_.reset();  // tells the readers waiting for this commit
  } else {
    lesen_beendet_melden();
  }
}

std::optional<std::string> Verbindung::dateikopf() {
  std::optional<std::string> kopf;
  // The statement holds the shared lock while its row is handed over.
  zeilenweise(
      "SELECT 1 FROM sqlite_master LIMIT 1", {}, [](const std::vector<std::string>&) {},
      [&](const Textzeile&) {
        sqlite3_file* datei = nullptr;
        if (sqlite3_file_control(h_, "main", SQLITE_FCNTL_FILE_POINTER, &datei) != SQLITE_OK || !datei ||
            !datei->pMethods)
          return;
        char puffer[100] = {};
        if (datei->pMethods->xRead(datei, puffer, sizeof puffer, 0) != SQLITE_OK) return;
        kopf.emplace(puffer, sizeof puffer);
      });
  return kopf;
}

std::int64_t Verbindung::letzte_id() const { return sqlite3_last_insert_rowid(h_); }
bool Verbindung::in_transaktion() const { return !sqlite3_get_autocommit(h_); }

}  // namespace taverdo::db
