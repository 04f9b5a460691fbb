// Finished, compressed parts of the long pages, kept while the register has
// not changed. A part is stored with the state of the data it was read
// from and handed out only while that state is the present one:
//
// - schreibstand() of this process, raised by every writer at both ends of
//   its turn in the writer queue, and
// - bytes 24..39 of the database file's header, read under the shared lock:
//   the change counter, which every commit of any program raises (SQLite
//   writes it before the commit is complete), the page count and the free
//   list. SQLite itself keeps or drops its page cache by these bytes;
// - the file's size and time of change (a file copied over the database).
//
// A part is stored only when the state was the same before and after it was
// read, so no save that ended in between can hide in it. Files in WAL mode
// (another program may switch a file to it) do not raise the counter with
// each commit: nothing is stored or handed out for them. What is stored
// holds only what the data gives (rows, open points, annexes), never the
// frame with the signed-in user, nor anything of the request: the frame and
// the page around the parts are written anew for every request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/db.h"

namespace taverdo {

struct Datenstand {
  std::uint64_t programm = 0;
  std::string kopf;
  bool operator==(const Datenstand& o) const { return programm == o.programm && kopf == o.kopf; }
};

// The present state of the data behind con, or nothing when it cannot be
// told reliably (then nothing may be stored or reused).
std::optional<Datenstand> datenstand(db::Verbindung& con);

// What is stored under the key with exactly this state, or nullptr.
std::shared_ptr<const void> gespeichert(const std::string& schluessel, const Datenstand& jetzt);

// Stores a value (groesse: its bytes) under the key for this state,
// replacing what was there. At most SEITENSPEICHER_MAX bytes are kept; the
// oldest entries go first.
void speichern(const std::string& schluessel, const Datenstand& stand, std::shared_ptr<const void> wert,
               size_t groesse);

inline constexpr size_t SEITENSPEICHER_MAX = 16 * 1024 * 1024;

}  // namespace taverdo
