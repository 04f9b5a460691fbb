// Benchmark of the copies of the register (with "--sicherung" of
// taverdo_bench): a backup as the program writes it (SQLite's online backup,
// then the session key removed with secure_delete, under a name of its own)
// against SQLite's online backup of the same file alone, and a restore (the
// write lock, the backup of the state before, the rows replaced), for a
// register of 1,000 and 10,000 activities. Median of five runs each.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "server/pfade.h"
#include "sicherung/bestand.h"
#include "sicherung/wiederherstellung.h"

namespace fs = std::filesystem;
using namespace taverdo;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr int RUNDEN = 5;

double median_ms(const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < RUNDEN; ++i) {
    auto a = Uhr::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Uhr::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// SQLite's online backup of the file into another file, nothing else.
void roh_kopieren(const std::string& von, const std::string& nach) {
  fs::remove(nach);
  sqlite3 *q = nullptr, *z = nullptr;
  sqlite3_open_v2(von.c_str(), &q, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_open_v2(nach.c_str(), &z, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_backup* b = sqlite3_backup_init(z, "main", q, "main");
  if (!b || sqlite3_backup_step(b, -1) != SQLITE_DONE) std::fprintf(stderr, "FEHLER: Online-Backup\n");
  sqlite3_backup_finish(b);
  sqlite3_close(z);
  sqlite3_close(q);
}

}  // namespace

int sicherung_messen(const std::function<void(const std::string&, int)>& anlegen) {
  std::printf("Zeiten in ms (Median aus %d). Roh = SQLites Online-Backup in eine Datei allein.\n\n", RUNDEN);
  std::printf("%6s %9s %9s %12s %7s %15s\n", "N", "Datei MB", "Roh", "Sicherung", "Fakt.",
              "Wiederherstellen");
  for (int n : {1000, 10000}) {
    fs::path ordner = fs::temp_directory_path() / ("taverdo-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(ordner);
    try {
      const std::string db = (ordner / "verzeichnis.db").string();
      programmordner_festlegen(ordner.string());
      aktive_datenbank_setzen(db, "Benchmark");
      anlegen(db, n);
      const double roh = median_ms([&] { roh_kopieren(db, (ordner / "roh.db").string()); });
      std::vector<std::string> kopien;
      const double sicherung = median_ms([&] { kopien.push_back(datenbank_sichern(GRUND_MANUELL, db)); });
      const double zurueck = median_ms([&] { wiederherstellen(kopien.front(), "Sicherung"); });
      std::printf("%6d %9.1f %9.1f %12.1f %7.2f %15.1f\n", n, double(fs::file_size(db)) / 1048576.0, roh,
                  sicherung, sicherung / roh, zurueck);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FEHLER: %s\n", e.what());
      fs::remove_all(ordner);
      return 1;
    }
    fs::remove_all(ordner);
  }
  return 0;
}
