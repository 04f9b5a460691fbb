// Windows implementation of running a system tool with captured output:
// CreateProcessW without a window, two pipes read by threads of their own
// while the tool runs, and only the three standard handles inherited.
#ifdef _WIN32

#include "platform/windows_api.h"

#include <climits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/befehl.h"
#include "platform/windows_text.h"

namespace taverdo::plattform {

namespace {

// Closes the handle once; a closed one is nullptr.
void schliessen(HANDLE& h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

// Reads the pipe to its end. Runs on a thread of its own: nothing may leave it.
void lesen(HANDLE h, std::string* ziel) {
  try {
    char puffer[65536];
    DWORD n = 0;
    while (ReadFile(h, puffer, sizeof puffer, &n, nullptr) && n > 0) ziel->append(puffer, n);
  } catch (...) {
    // Out of memory: what was read so far stands.
  }
}

// All handles of one run, closed together whichever way it ends.
struct Griffe {
  HANDLE aus_lesen = nullptr, aus_schreiben = nullptr;
  HANDLE err_lesen = nullptr, err_schreiben = nullptr;
  HANDLE nul = nullptr;
  ~Griffe() {
    for (HANDLE* h : {&aus_lesen, &aus_schreiben, &err_lesen, &err_schreiben, &nul}) schliessen(*h);
  }
};

}  // namespace

BefehlErgebnis befehl_ausfuehren(const std::vector<std::string>& befehl, double zeitlimit) {
  BefehlErgebnis e;
  if (befehl.empty()) {
    e.meldung = "kein Programm angegeben";
    return e;
  }
  Griffe g;
  SECURITY_ATTRIBUTES erblich{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&g.aus_lesen, &g.aus_schreiben, &erblich, 0) ||
      !CreatePipe(&g.err_lesen, &g.err_schreiben, &erblich, 0)) {
    e.meldung = systemfehler(GetLastError());
    return e;
  }
  // This process's ends stay here.
  SetHandleInformation(g.aus_lesen, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(g.err_lesen, HANDLE_FLAG_INHERIT, 0);
  g.nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &erblich, OPEN_EXISTING, 0,
                      nullptr);
  if (g.nul == INVALID_HANDLE_VALUE) {
    g.nul = nullptr;
    e.meldung = systemfehler(GetLastError());
    return e;
  }

  // Sockets and files of the server are inheritable by default on Windows:
  // the list hands the tool exactly its three standard handles.
  SIZE_T groesse = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &groesse);
  std::vector<char> liste_speicher(groesse);
  auto liste = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(liste_speicher.data());
  HANDLE erben[3] = {g.nul, g.aus_schreiben, g.err_schreiben};
  if (!InitializeProcThreadAttributeList(liste, 1, 0, &groesse)) {
    e.meldung = systemfehler(GetLastError());
    return e;
  }
  if (!UpdateProcThreadAttribute(liste, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, erben, sizeof erben, nullptr,
                                 nullptr)) {
    e.meldung = systemfehler(GetLastError());
    DeleteProcThreadAttributeList(liste);
    return e;
  }

  std::wstring programm = breit(befehl[0]);
  std::wstring zeile;
  for (const auto& a : befehl) {
    if (!zeile.empty()) zeile.push_back(L' ');
    zeile += argument_quoten(breit(a));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = g.nul;
  si.StartupInfo.hStdOutput = g.aus_schreiben;
  si.StartupInfo.hStdError = g.err_schreiben;
  si.lpAttributeList = liste;
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessW(programm.c_str(), zeile.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD start_fehler = ok ? 0 : GetLastError();
  DeleteProcThreadAttributeList(liste);
  // The tool holds its own copies now; only its ends of the pipes keep them
  // open, so the reads end when it does.
  schliessen(g.aus_schreiben);
  schliessen(g.err_schreiben);
  schliessen(g.nul);
  if (!ok) {
    e.meldung = systemfehler(start_fehler);
    return e;
  }
  CloseHandle(pi.hThread);

  std::thread aus_leser, err_leser;
  try {
    aus_leser = std::thread(lesen, g.aus_lesen, &e.aus);
    err_leser = std::thread(lesen, g.err_lesen, &e.fehler);
  } catch (...) {
    // Without readers the tool might block on a full pipe: end it.
    TerminateProcess(pi.hProcess, 1);
  }
  double ms = zeitlimit * 1000.0;
  DWORD warten = ms <= 0                                   ? 0
                 : ms >= static_cast<double>(INFINITE - 1) ? INFINITE - 1
                                                           : static_cast<DWORD>(ms);
  bool zeit_um = WaitForSingleObject(pi.hProcess, warten) != WAIT_OBJECT_0;
  if (zeit_um) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  // The tool starts no processes of its own, so with it gone the write
  // ends are closed and both readers come to their end.
  if (aus_leser.joinable()) aus_leser.join();
  if (err_leser.joinable()) err_leser.join();
  DWORD code = 0;
  bool code_da = GetExitCodeProcess(pi.hProcess, &code) != 0;
  DWORD code_fehler = code_da ? 0 : GetLastError();
  CloseHandle(pi.hProcess);
  if (zeit_um || !code_da) {
    e.aus.clear();
    e.fehler.clear();
    std::ostringstream text;
    text << "Zeitlimit von " << zeitlimit << " Sekunden überschritten";
    e.meldung = zeit_um ? text.str() : systemfehler(code_fehler);
    return e;
  }
  e.beendet = true;
  e.code = static_cast<long long>(code);
  return e;
}

std::string konsolen_text(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return {};
  // Console tools write in the OEM code page when their output is a pipe.
  UINT seite = GetOEMCP();
  int n = MultiByteToWideChar(seite, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(seite, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return schmal(w);
}

std::optional<std::string> systemprogramm(const std::string& name) {
  std::wstring wurzel;
  DWORD n = GetEnvironmentVariableW(L"SystemRoot", nullptr, 0);
  if (n > 0) {
    wurzel.assign(n, L'\0');
    DWORD m = GetEnvironmentVariableW(L"SystemRoot", wurzel.data(), n);
    wurzel.resize(m < n ? m : 0);
  }
  if (wurzel.empty()) {
    // Without the variable the system still knows its own folder.
    wchar_t puffer[MAX_PATH + 1] = {0};
    UINT k = GetSystemWindowsDirectoryW(puffer, MAX_PATH + 1);
    if (k == 0 || k > MAX_PATH) return std::nullopt;
    wurzel.assign(puffer, k);
  }
  while (!wurzel.empty() && (wurzel.back() == L'\\' || wurzel.back() == L'/')) wurzel.pop_back();
  return schmal(wurzel + L"\\System32\\" + breit(name));
}

}  // namespace taverdo::plattform

#endif  // _WIN32
