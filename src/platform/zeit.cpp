// The days and stamps of the local clock.
#include "platform/zeit.h"

namespace taverdo {

Tag heute() {
  auto tm = lokalzeit(std::time(nullptr));
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string now_iso() {
  auto tm = lokalzeit(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

int aktuelles_jahr() { return lokalzeit(std::time(nullptr)).tm_year + 1900; }

}  // namespace taverdo
