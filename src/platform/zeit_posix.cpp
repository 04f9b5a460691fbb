// The local calendar time on POSIX systems.
#include "platform/zeit.h"

namespace taverdo {

std::tm lokalzeit(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace taverdo
