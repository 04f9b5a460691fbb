// The gate before reading an uploaded file: at most IMPORT_GLEICHZEITIG
// imports read their files at once, so that the memory of all imports
// together stays a small multiple of one. Others wait their turn; one
// whose browser has gone gives up (ImportFehler).
#pragma once

namespace taverdo {

class ImportTor {
 public:
  ImportTor();
  ~ImportTor();
  ImportTor(const ImportTor&) = delete;
  ImportTor& operator=(const ImportTor&) = delete;
};

// Imports reading right now (for tests and the benchmark).
int import_tor_belegt();

}  // namespace taverdo
