// Windows implementation of the platform layer. The rest of the program
// speaks UTF-8; everything that crosses into the Win32 API is converted to
// UTF-16 here and back, so no "A" function and no code page is ever involved.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/plattform.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "advapi32.lib")
#endif

namespace taverdo::plattform {

namespace {

// UTF-8 -> UTF-16. Invalid sequences become U+FFFD (no MB_ERR_INVALID_CHARS).
std::wstring breit(const std::string& s) {
  if (s.empty() || s.size() > static_cast<size_t>(INT_MAX)) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string schmal(const std::wstring& w) {
  if (w.empty() || w.size() > static_cast<size_t>(INT_MAX)) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The console input handle, or nullptr when standard input is no console
// (redirected from a file or pipe, or no console at all under the task
// scheduler). _isatty would also say yes for the NUL device.
HANDLE konsolen_eingabe() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD modus = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &modus)) return nullptr;
  return h;
}

// One line from the console through ReadConsoleW: the console hands out
// UTF-16 whatever its input code page, so umlauts in passwords survive.
std::optional<std::string> konsolen_zeile(HANDLE ein, bool verbergen) {
  DWORD alt = 0;
  bool echo_aus = false;
  if (verbergen && GetConsoleMode(ein, &alt)) {
    // Echo can only be switched off together with line input, which is on
    // in every normal console; keep all other flags as they are.
    echo_aus = SetConsoleMode(ein, (alt & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
  }
  std::wstring zeile;
  bool abgebrochen = false;
  wchar_t puffer[256];
  for (;;) {
    DWORD gelesen = 0;
    // Ctrl+C or a closed console ends the read with failure or zero characters.
    if (!ReadConsoleW(ein, puffer, static_cast<DWORD>(sizeof puffer / sizeof puffer[0]), &gelesen, nullptr) ||
        gelesen == 0) {
      abgebrochen = true;
      break;
    }
    zeile.append(puffer, gelesen);
    if (zeile.find(L'\n') != std::wstring::npos) break;
  }
  if (echo_aus) {
    SetConsoleMode(ein, alt);
    // The Enter key was not echoed either.
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  if (auto nl = zeile.find(L'\n'); nl != std::wstring::npos) zeile.erase(nl);
  if (!zeile.empty() && zeile.back() == L'\r') zeile.pop_back();
  // Ctrl+Z at the start of a line is the console's end of input.
  if (!zeile.empty() && zeile.front() == L'\x1a') return std::nullopt;
  if (abgebrochen && zeile.empty()) return std::nullopt;
  return schmal(zeile);
}

}  // namespace

std::string programmdatei() {
  // MAX_PATH is not the limit with long paths enabled: grow until it fits.
  std::wstring puffer(MAX_PATH, L'\0');
  for (int versuch = 0; versuch < 8; ++versuch) {
    DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
    if (n == 0) return {};
    if (n < puffer.size()) {
      puffer.resize(n);
      return schmal(puffer);
    }
    puffer.resize(puffer.size() * 2);
  }
  return {};
}

void konsole_vorbereiten(const std::string& titel) {
  // The program writes UTF-8; the console shows it as such.
  SetConsoleOutputCP(CP_UTF8);
  // In text mode the C runtime passes every byte written to a console
  // through the code page of the "C" locale first, which turns each UTF-8
  // sequence into two or three wrong characters. Binary mode hands the bytes
  // to the console unchanged; the console starts a new line at "\n" by
  // itself. Redirected streams keep text mode (CR LF in files).
  for (auto [strom, kennung] : {std::pair{stdout, STD_OUTPUT_HANDLE}, std::pair{stderr, STD_ERROR_HANDLE}}) {
    HANDLE h = GetStdHandle(kennung);
    DWORD m = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &m)) _setmode(_fileno(strom), _O_BINARY);
  }
  // The Microsoft C runtime treats _IOLBF as full buffering; unbuffered
  // streams still write each call in one piece, so a line is never split
  // inside a multi-byte character and appears at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  // Quick Edit off: a click into the window would otherwise freeze the
  // server until a key is pressed.
  HANDLE ein = GetStdHandle(STD_INPUT_HANDLE);
  DWORD modus = 0;
  if (ein != nullptr && ein != INVALID_HANDLE_VALUE && GetConsoleMode(ein, &modus)) {
    SetConsoleMode(ein, (modus & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE)) | ENABLE_EXTENDED_FLAGS);
  }
  SetConsoleTitleW(breit(titel).c_str());
}

bool eingabe_ist_terminal() { return konsolen_eingabe() != nullptr; }

std::optional<std::string> zeile_lesen(const std::string& prompt, bool verbergen) {
  std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  if (HANDLE ein = konsolen_eingabe()) return konsolen_zeile(ein, verbergen);

  // Redirected input is read as UTF-8 bytes, as it comes.
  std::string zeile;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') zeile.push_back(static_cast<char>(c));
  if (c == EOF && zeile.empty()) return std::nullopt;
  if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
  return zeile;
}

void browser_oeffnen(const std::string& url) {
  // Errors are ignored: the banner shows the address anyway. ShellExecuteW
  // returns a value greater than 32 on success.
  ShellExecuteW(nullptr, L"open", breit(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string rechnername() {
  // The DNS host name is what other computers in the office network resolve;
  // the NetBIOS name is the fallback on machines without one.
  for (COMPUTER_NAME_FORMAT art : {ComputerNamePhysicalDnsHostname, ComputerNameDnsHostname, ComputerNameNetBIOS}) {
    DWORD n = 0;
    GetComputerNameExW(art, nullptr, &n);  // asks for the size, including the terminator
    if (n == 0) continue;
    std::wstring name(n, L'\0');
    if (GetComputerNameExW(art, name.data(), &n) && n > 0) {
      name.resize(n);
      return schmal(name);
    }
  }
  return "localhost";
}

std::string betriebssystem_benutzer() {
  std::wstring name(257, L'\0');  // UNLEN + 1
  DWORD n = static_cast<DWORD>(name.size());
  if (!GetUserNameW(name.data(), &n)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || n == 0) return {};
    name.assign(n, L'\0');
    if (!GetUserNameW(name.data(), &n)) return {};
  }
  // n counts the terminating zero.
  if (n > 0) name.resize(n - 1);
  return schmal(name);
}

void auf_prozess_warten(const std::string& pid_text, double sekunden) {
  if (pid_text.empty()) return;
  char* ende = nullptr;
  errno = 0;
  long long pid = std::strtoll(pid_text.c_str(), &ende, 10);
  if (errno != 0 || !ende || *ende || pid <= 0 || pid > static_cast<long long>(MAXDWORD)) return;
  // A process that is already gone gives no handle: nothing to wait for.
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return;
  double ms = sekunden * 1000.0;
  DWORD warten = ms <= 0 ? 0 : ms >= static_cast<double>(INFINITE - 1) ? INFINITE - 1 : static_cast<DWORD>(ms);
  WaitForSingleObject(h, warten);
  CloseHandle(h);
}

void sofort_beenden(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Neither destructors nor atexit handlers may run under the feet of the
  // server's threads: end the process as it stands.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);  // not reached; TerminateProcess on oneself does not return
}

}  // namespace taverdo::plattform

#endif  // _WIN32
