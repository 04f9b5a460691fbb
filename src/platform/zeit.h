// The local clock: the local calendar time (localtime_r on POSIX systems,
// localtime_s on Windows: platform/zeit_posix.cpp, zeit_windows.cpp) and
// the days and stamps taken from it (platform/zeit.cpp). The calendar
// arithmetic itself knows no time zone and stays in common/datum.h.
#pragma once
#include <ctime>
#include <string>

#include "common/datum.h"

namespace taverdo {

// The local calendar time of the moment.
std::tm lokalzeit(std::time_t t);

// Today's local calendar day.
Tag heute();

// Current local time as YYYY-MM-DDTHH:MM:SS.
std::string now_iso();

// Current local year (for the copyright text).
int aktuelles_jahr();

}  // namespace taverdo
