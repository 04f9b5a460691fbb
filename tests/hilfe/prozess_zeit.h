// Waiting with a limit, as both implementations of hilfe/prozess.h do it.
#pragma once
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace taverdo::test::prozess_zeit {

using Uhr = std::chrono::steady_clock;

inline Uhr::time_point frist(double sekunden) {
  return Uhr::now() + std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(sekunden));
}

// Says on the test's error output what did not happen within the time, so
// that a failed wait names its event (the assertion after it names the
// test's expectation). A wait that expects nothing to happen says it too.
inline void nicht_eingetreten(double sekunden, const std::string& worauf) {
  std::cerr << "Nach " << sekunden << " s nicht eingetreten: " << worauf << std::endl;
}

inline void kurz_warten() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace taverdo::test::prozess_zeit
