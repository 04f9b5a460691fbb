// The requests in flight and the time since the last one ended: threads that
// do heavy work of their own (the daily backup, giving memory back) wait for
// a quiet moment.
#pragma once

namespace taverdo {

// Marks a request as running for its lifetime.
class AnfrageLaeuft {
 public:
  AnfrageLaeuft();
  ~AnfrageLaeuft();
  AnfrageLaeuft(const AnfrageLaeuft&) = delete;
  AnfrageLaeuft& operator=(const AnfrageLaeuft&) = delete;
};

// Milliseconds since the last request ended; 0 while one runs.
long long ruhe_ms();

}  // namespace taverdo
