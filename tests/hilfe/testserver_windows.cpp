// The ports of the tests on Windows: byte-range locks on a file in the temp
// folder shared by all test processes (the system releases them when a
// process ends, also after a crash), and a bind without options as the test
// of a free port (Windows refuses a port in use then).
#include <winsock2.h>
#include <windows.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "hilfe/testserver.h"
#include "platform/pfad.h"

namespace taverdo::test {

namespace {

HANDLE sperrdatei_oeffnen(const std::string& name) {
  const auto pfad = std::filesystem::temp_directory_path() / name;
  return CreateFileW(pfad.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool sperren(HANDLE h, DWORD von, DWORD laenge, bool warten) {
  OVERLAPPED ov{};
  ov.Offset = von;
  const DWORD art = LOCKFILE_EXCLUSIVE_LOCK | (warten ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(h, art, 0, laenge, 0, &ov) != 0;
}

void freigeben(HANDLE h, DWORD von, DWORD laenge) {
  OVERLAPPED ov{};
  ov.Offset = von;
  UnlockFileEx(h, 0, laenge, 0, &ov);
}

bool port_frei(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<u_short>(port));
  const bool frei = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  closesocket(s);
  return frei;
}

}  // namespace

std::uint64_t dateinummer(const std::string& pfad) {
  HANDLE h = CreateFileW(plattform::pfad(pfad).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

int freie_ports(int anzahl) {
  static std::mutex m;
  static HANDLE sperrdatei = INVALID_HANDLE_VALUE;
  static std::set<int> vergeben;
  std::lock_guard l(m);
  if (sperrdatei == INVALID_HANDLE_VALUE) sperrdatei = sperrdatei_oeffnen("taverdo-test-ports.lock");
  if (sperrdatei == INVALID_HANDLE_VALUE) throw std::runtime_error("freie_ports: keine Sperrdatei");

  // Above the program's own ports from 5000 and below the ports the system
  // hands out itself: from 49152 on Windows, from 32768 on the Linux kernel
  // under wine.
  const int von = 10000, bis = 32768;
  const int breite = bis - von - anzahl;
  std::mt19937 zufall{std::random_device{}()};
  const int anfang = static_cast<int>(zufall() % static_cast<unsigned>(breite));
  for (int i = 0; i < breite; ++i) {
    const int port = von + (anfang + i) % breite;
    bool schon = false;
    for (int p = port; p < port + anzahl; ++p) schon = schon || vergeben.count(p);
    if (schon) continue;
    if (!sperren(sperrdatei, static_cast<DWORD>(port), static_cast<DWORD>(anzahl), false)) continue;
    bool frei = true;
    for (int p = port; p < port + anzahl && frei; ++p) frei = port_frei(p);
    if (frei) {
      for (int p = port; p < port + anzahl; ++p) vergeben.insert(p);
      return port;
    }
    freigeben(sperrdatei, static_cast<DWORD>(port), static_cast<DWORD>(anzahl));
  }
  throw std::runtime_error("freie_ports: keine freien Ports");
}

int freier_port() { return freie_ports(1); }

StandardPortSperre::StandardPortSperre() {
  HANDLE h = sperrdatei_oeffnen("taverdo-test-port5000.lock");
  if (h == INVALID_HANDLE_VALUE) return;
  sperren(h, 0, 1, true);
  griff_ = reinterpret_cast<std::intptr_t>(h);
}

StandardPortSperre::~StandardPortSperre() {
  if (griff_ == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(griff_);
  freigeben(h, 0, 1);
  CloseHandle(h);
}

}  // namespace taverdo::test
