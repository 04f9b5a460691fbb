// Tells a test how far a request of the in-process server has got: calls a
// function for every SQL statement that a database connection of this
// process finishes, on the thread that ran it. Connections opened while the
// observer lives are watched; only one observer at a time.
#pragma once
#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace taverdo::test {

class SqlBeobachter {
 public:
  explicit SqlBeobachter(std::function<void(const std::string& sql)> f) {
    {
      std::lock_guard l(mutex());
      if (aktuell()) throw std::logic_error("SqlBeobachter: schon einer aktiv");
      aktuell() = std::move(f);
    }
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&einhaengen));
  }
  ~SqlBeobachter() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&einhaengen));
    // Connections that stay open keep the trace; it calls nobody from now on.
    std::lock_guard l(mutex());
    aktuell() = nullptr;
  }
  SqlBeobachter(const SqlBeobachter&) = delete;
  SqlBeobachter& operator=(const SqlBeobachter&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::function<void(const std::string&)>& aktuell() {
    static std::function<void(const std::string&)> f;
    return f;
  }
  static int einhaengen(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &gelaufen, nullptr);
    return SQLITE_OK;
  }
  static int gelaufen(unsigned, void*, void* anweisung, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(anweisung));
    std::function<void(const std::string&)> f;
    {
      std::lock_guard l(mutex());
      f = aktuell();
    }
    if (f && sql) f(sql);
    return 0;
  }
};

}  // namespace taverdo::test
