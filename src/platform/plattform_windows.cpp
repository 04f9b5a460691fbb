// Windows implementation of the platform layer. The rest of the program
// speaks UTF-8; everything that crosses into the Win32 API is converted to
// UTF-16 here and back, so no "A" function and no code page is ever involved.
#ifdef _WIN32

#include "platform/windows_api.h"
#include <commdlg.h>
#include <objbase.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/plattform.h"
#include "platform/windows_text.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "advapi32.lib")
#pragma comment(lib, "ws2_32.lib")
#pragma comment(lib, "user32.lib")
#pragma comment(lib, "comdlg32.lib")
#pragma comment(lib, "ole32.lib")
#endif

namespace taverdo::plattform {

namespace {

// The console input handle, or nullptr when standard input is no console
// (redirected from a file or pipe, or no console at all under the task
// scheduler). _isatty would also say yes for the NUL device.
HANDLE konsolen_eingabe() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD modus = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &modus)) return nullptr;
  return h;
}

// Ctrl+C or Ctrl+Break during a prompt: the console cancels the read, and
// this handler (run on a thread of its own) keeps the process alive, so that
// the echo is switched back on and the caller reports the interruption.
HANDLE g_unterbrochen = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI bei_unterbrechung(DWORD art) {
  if (art != CTRL_C_EVENT && art != CTRL_BREAK_EVENT) return FALSE;
  SetEvent(g_unterbrochen);
  return TRUE;
}

// Installs the handler for the time of one prompt.
class Unterbrechung {
 public:
  Unterbrechung() {
    ResetEvent(g_unterbrochen);
    SetConsoleCtrlHandler(bei_unterbrechung, TRUE);
  }
  ~Unterbrechung() {
    // The handler thread may start only after the read has returned: when
    // the read was cancelled, let it run before the handler goes, or the
    // default handler would end the process after all.
    if (abgebrochen_) WaitForSingleObject(g_unterbrochen, 1000);
    SetConsoleCtrlHandler(bei_unterbrechung, FALSE);
  }
  Unterbrechung(const Unterbrechung&) = delete;
  Unterbrechung& operator=(const Unterbrechung&) = delete;
  void abgebrochen() { abgebrochen_ = true; }
  bool gemeldet() const { return WaitForSingleObject(g_unterbrochen, 0) == WAIT_OBJECT_0; }

 private:
  bool abgebrochen_ = false;
};

// One line from the console through ReadConsoleW: the console hands out
// UTF-16 whatever its input code page, so umlauts in passwords survive.
std::optional<std::string> konsolen_zeile(HANDLE ein, bool verbergen) {
  Unterbrechung unterbrechung;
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
      unterbrechung.abgebrochen();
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
  if (unterbrechung.gemeldet()) return std::nullopt;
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

bool prozess_laeuft(long pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  bool laeuft = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return laeuft;
}

void prozess_abbrechen(long pid) {
  if (pid <= 0) return;
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return;
  TerminateProcess(h, 1);
  WaitForSingleObject(h, 5000);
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

long prozess_id() { return static_cast<long>(GetCurrentProcessId()); }

std::vector<std::string> argumente() {
  std::vector<std::string> r;
  int n = 0;
  LPWSTR* teile = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!teile) return r;
  for (int i = 1; i < n; ++i) r.push_back(schmal(teile[i]));
  LocalFree(teile);
  return r;
}

std::vector<std::string> befehlszeile(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + (argc > 0 ? 1 : 0));
  const auto rest = argumente();
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

namespace {

// True when the block entry "NAME=..." is the variable (names ignore case).
bool gleicher_name(const std::wstring& eintrag, const std::wstring& name) {
  if (eintrag.size() <= name.size() || eintrag[name.size()] != L'=') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::towupper(eintrag[i]) != std::towupper(name[i])) return false;
  return true;
}

}  // namespace

std::wstring umgebungsblock(const std::vector<UmgebungAenderung>& aenderungen) {
  std::vector<std::wstring> eintraege;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) eintraege.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, wert] : aenderungen) {
    std::wstring n = breit(name);
    std::erase_if(eintraege, [&](const std::wstring& e) { return gleicher_name(e, n); });
    if (wert) eintraege.push_back(n + L"=" + breit(*wert));
  }
  std::wstring r;
  for (const auto& e : eintraege) {
    r += e;
    r.push_back(L'\0');
  }
  r.push_back(L'\0');
  return r;
}

long prozess_starten(const std::vector<std::string>& befehl, const std::vector<UmgebungAenderung>& umgebung,
                     const std::string& arbeitsordner, Fenster fenster) {
  if (befehl.empty()) throw std::runtime_error("kein Programm angegeben");
  std::wstring zeile;
  for (const auto& a : befehl) {
    if (!zeile.empty()) zeile.push_back(L' ');
    zeile += argument_quoten(breit(a));
  }
  std::wstring block = umgebungsblock(umgebung);
  std::wstring programm = breit(befehl[0]);
  std::wstring ordner = breit(arbeitsordner);
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (fenster == Fenster::neue_konsole)
    flags |= CREATE_NEW_CONSOLE;
  else
    flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle of this process is inherited (bInheritHandles FALSE): the
  // listening socket and the database stay with the old process.
  if (!CreateProcessW(programm.c_str(), zeile.data(), nullptr, nullptr, FALSE, flags, block.data(),
                      ordner.empty() ? nullptr : ordner.c_str(), &si, &pi))
    throw std::runtime_error(systemfehler(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(pi.dwProcessId);
}

std::optional<std::string> ausgehende_ipv4(const std::string& ziel, int port) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return std::nullopt;
  std::optional<std::string> r;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    sockaddr_in an{};
    an.sin_family = AF_INET;
    an.sin_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET, ziel.c_str(), &an.sin_addr) == 1 &&
        connect(s, reinterpret_cast<sockaddr*>(&an), sizeof an) == 0) {
      sockaddr_in ich{};
      int laenge = sizeof ich;
      char text[INET_ADDRSTRLEN] = {0};
      if (getsockname(s, reinterpret_cast<sockaddr*>(&ich), &laenge) == 0 &&
          inet_ntop(AF_INET, &ich.sin_addr, text, sizeof text))
        r = text;
    }
    closesocket(s);
  }
  WSACleanup();
  return r;
}

namespace {

// Why no dialog can be shown here, or nothing. The scheduled task runs the
// program under SYSTEM in the services session, whose window station nobody
// sees: a dialog there would wait for ever, with the dialog lock held.
std::optional<std::string> kein_sichtbarer_desktop() {
  DWORD sitzung = 0;
  if (ProcessIdToSessionId(GetCurrentProcessId(), &sitzung) && sitzung == 0)
    return std::string("kein sichtbarer Bildschirm, das Programm läuft im Hintergrund");
  USEROBJECTFLAGS flags{};
  DWORD n = 0;
  HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &n) ||
      !(flags.dwFlags & WSF_VISIBLE))
    return std::string("kein sichtbarer Bildschirm für dieses Programm");
  return std::nullopt;
}

// The filter list of the common dialogs: "label (pattern)", pattern, ...,
// each ended by a zero, the whole ended by one more.
std::wstring filtertext(const std::vector<std::pair<std::string, std::string>>& filter) {
  std::wstring r;
  for (const auto& [name, muster] : filter) {
    r += breit(name + " (" + muster + ")");
    r.push_back(L'\0');
    r += breit(muster);
    r.push_back(L'\0');
  }
  r.push_back(L'\0');
  return r;
}

// The invisible owner of the dialog. Topmost, so that the dialog it owns
// comes up in front of the browser that asked for it; destroyed on every
// way out, by the thread that made it.
class Besitzerfenster {
 public:
  Besitzerfenster() {
    h_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!h_) throw std::runtime_error(systemfehler(GetLastError()));
    SetWindowPos(h_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  ~Besitzerfenster() { DestroyWindow(h_); }
  Besitzerfenster(const Besitzerfenster&) = delete;
  Besitzerfenster& operator=(const Besitzerfenster&) = delete;
  HWND handle() const { return h_; }

 private:
  HWND h_ = nullptr;
};

// The common dialogs use COM for the folder view; a request thread has no
// apartment of its own yet. A thread already in another mode keeps it.
class ComWohnung {
 public:
  ComWohnung() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComWohnung() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComWohnung(const ComWohnung&) = delete;
  ComWohnung& operator=(const ComWohnung&) = delete;

 private:
  HRESULT hr_;
};

// Absolute form with "\" separators and without "." and ".." parts.
std::wstring voller_pfad(const std::wstring& p) {
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  std::wstring r(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, r.data(), nullptr);
  if (n == 0 || n >= r.size()) return p;
  r.resize(n);
  return r;
}

}  // namespace

std::optional<std::string> datei_dialog_zeigen(const DateiDialog& d) {
  if (auto grund = kein_sichtbarer_desktop()) throw std::runtime_error(*grund);
  ComWohnung com;
  Besitzerfenster besitzer;

  const std::wstring filter = filtertext(d.filter);
  const std::wstring titel = breit(d.titel);
  const std::wstring ordner = breit(d.startordner);
  std::wstring endung = breit(d.endung);
  if (!endung.empty() && endung.front() == L'.') endung.erase(0, 1);
  // Room for long paths; the proposed name is the buffer's first content.
  std::vector<wchar_t> puffer(32768, L'\0');
  const std::wstring vorschlag = breit(d.vorschlag);
  std::copy(vorschlag.begin(), vorschlag.begin() + std::min(vorschlag.size(), puffer.size() - 1),
            puffer.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = besitzer.handle();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = puffer.data();
  ofn.nMaxFile = static_cast<DWORD>(puffer.size());
  ofn.lpstrInitialDir = ordner.empty() ? nullptr : ordner.c_str();
  ofn.lpstrTitle = titel.c_str();
  ofn.lpstrDefExt = endung.empty() ? nullptr : endung.c_str();
  // No overwrite question: an existing file is judged by the caller. The
  // working directory of the server stays where it is.
  ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (!d.speichern) ofn.Flags |= OFN_FILEMUSTEXIST;

  BOOL ok = d.speichern ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!ok) {
    DWORD code = CommDlgExtendedError();
    if (code == 0) return std::nullopt;  // cancelled
    char text[32];
    std::snprintf(text, sizeof text, "Dialogfehler 0x%04lX", static_cast<unsigned long>(code));
    throw std::runtime_error(text);
  }
  return schmal(voller_pfad(std::wstring(puffer.data())));
}

std::string trenner_angleichen(const std::string& pfad) { return pfad; }

namespace {

// Letter case mapped as the system maps file names (locale-independent).
std::wstring fall_abbilden(const std::wstring& w, DWORD art) {
  if (w.empty() || w.size() > static_cast<size_t>(INT_MAX)) return w;
  const int laenge = static_cast<int>(w.size());
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, art, w.data(), laenge, nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return w;
  std::wstring r(static_cast<size_t>(n), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, art, w.data(), laenge, r.data(), n, nullptr, nullptr, 0) <= 0) return w;
  return r;
}

}  // namespace

std::string windows_normalform(const std::string& pfad) {
  std::wstring w = breit(pfad);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  // NTFS compares names by their upper-case form; lower-casing that form
  // gives one text for every spelling of the same name (Büro, BÜRO).
  return schmal(fall_abbilden(fall_abbilden(w, LCMAP_UPPERCASE), LCMAP_LOWERCASE));
}

bool dieselbe_datei(const std::string& a, const std::string& b) {
  // Windows file names ignore letter case, beyond ASCII too, and read "/"
  // as "\".
  std::wstring x = breit(a), y = breit(b);
  std::replace(x.begin(), x.end(), L'/', L'\\');
  std::replace(y.begin(), y.end(), L'/', L'\\');
  if (x.size() > static_cast<size_t>(INT_MAX) || y.size() > static_cast<size_t>(INT_MAX)) return false;
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

std::optional<std::string> umgebung(const std::string& name) {
  const std::wstring n = breit(name);
  DWORD groesse = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (groesse == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring wert(groesse, L'\0');
  DWORD laenge = GetEnvironmentVariableW(n.c_str(), wert.data(), groesse);
  if (laenge >= groesse) return std::nullopt;  // changed meanwhile
  wert.resize(laenge);
  return schmal(wert);
}

void umgebung_setzen(const std::string& name, const std::string& wert) {
  _wputenv_s(breit(name).c_str(), breit(wert).c_str());
}

bool auf_platte_schreiben(std::FILE* f) {
  // _commit is the C runtime's FlushFileBuffers.
  return std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
}

void speicher_zurueckgeben() {
  // The Windows heap returns large blocks to the system when they are freed.
}

void speicher_einrichten() {
  // The process heap is one heap for all threads already.
}

}  // namespace taverdo::plattform

#endif  // _WIN32
