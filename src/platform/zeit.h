// The local calendar time: localtime_r on POSIX systems, localtime_s on
// Windows (platform/zeit_posix.cpp, zeit_windows.cpp).
#pragma once
#include <ctime>

namespace taverdo {

// The local calendar time of the moment.
std::tm lokalzeit(std::time_t t);

}  // namespace taverdo
