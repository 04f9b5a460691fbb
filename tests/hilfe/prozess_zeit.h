// Waiting with a limit, as both implementations of hilfe/prozess.h do it.
#pragma once
#include <chrono>
#include <thread>

namespace taverdo::test::prozess_zeit {

using Uhr = std::chrono::steady_clock;

inline Uhr::time_point frist(double sekunden) {
  return Uhr::now() + std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(sekunden));
}

inline void kurz_warten() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace taverdo::test::prozess_zeit
