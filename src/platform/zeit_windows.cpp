// The local calendar time on Windows.
#include "platform/zeit.h"

namespace taverdo {

std::tm lokalzeit(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace taverdo
