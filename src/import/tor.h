// The gate of the imports: at most IMPORT_GLEICHZEITIG requests read an
// uploaded file and work on what they read (plan, preview) at once, so
// that the memory of all imports together stays a small multiple of one.
// Others wait their turn; one whose browser has gone gives up (offen() is
// false, and nothing needs to be answered). A thread that holds the gate
// passes it again at once.
#pragma once

namespace taverdo {

class ImportTor {
 public:
  ImportTor();
  ~ImportTor();
  ImportTor(const ImportTor&) = delete;
  ImportTor& operator=(const ImportTor&) = delete;
  // False when the request gave up waiting because its browser has gone.
  bool offen() const { return offen_; }

 private:
  bool offen_ = true;
};

// Imports reading right now, and waiting to (for tests and the benchmark).
int import_tor_belegt();
int import_tor_wartend();

}  // namespace taverdo
