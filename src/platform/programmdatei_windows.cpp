// Program files on Windows: the Authenticode query through PowerShell and
// the "MZ" header of Windows programs.
#ifdef _WIN32

#include "platform/windows_api.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/programmdatei.h"
#include "platform/windows_text.h"

namespace taverdo {

namespace {

using plattform::breit;

// The environment variable that carries the path: a path on the command
// line would be read by PowerShell as code.
constexpr const char* DATEI_VARIABLE = "VVZ_DATEI";

// Two lines: the status, then the thumbprint of the signer certificate.
constexpr const wchar_t* SKRIPT =
    L"$s = Get-AuthenticodeSignature -LiteralPath $env:VVZ_DATEI; "
    L"Write-Output ([string]$s.Status); Write-Output ([string]$s.SignerCertificate.Thumbprint)";

// powershell.exe under %SystemRoot%\System32, never by bare name: the
// program folder would be searched first. Empty when there is none.
std::wstring powershell_pfad() {
  wchar_t puffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"SystemRoot", puffer, MAX_PATH);
  std::wstring wurzel;
  if (n > 0 && n < MAX_PATH) {
    wurzel.assign(puffer, n);
  } else {
    UINT m = GetWindowsDirectoryW(puffer, MAX_PATH);
    if (m == 0 || m >= MAX_PATH) return {};
    wurzel.assign(puffer, m);
  }
  std::wstring pfad = wurzel + L"\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  DWORD attr = GetFileAttributesW(pfad.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return pfad;
}

std::string trimmen(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::strchr(" \t\r\n\f\v", s[a])) ++a;
  while (b > a && std::strchr(" \t\r\n\f\v", s[b - 1])) --b;
  return s.substr(a, b - a);
}

class Griff {
 public:
  explicit Griff(HANDLE h = nullptr) : h_(h) {}
  ~Griff() { schliessen(); }
  Griff(const Griff&) = delete;
  Griff& operator=(const Griff&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* adresse() { return &h_; }
  void schliessen() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

}  // namespace

Signatur signatur(const std::string& pfad, std::chrono::milliseconds frist) {
  std::wstring programm = powershell_pfad();
  if (programm.empty()) return {"NotSigned", ""};

  // Output of the child into one pipe, read by a thread while it runs.
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  Griff lesen, schreiben;
  if (!CreatePipe(lesen.adresse(), schreiben.adresse(), &sa, 0))
    throw std::runtime_error("Signaturprüfung: keine Pipe");
  SetHandleInformation(lesen.get(), HANDLE_FLAG_INHERIT, 0);
  Griff nichts(
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));

  // Only these two handles reach the child, not the server's sockets.
  HANDLE erben[2] = {schreiben.get(), nichts.get()};
  SIZE_T groesse = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &groesse);
  std::vector<char> liste_speicher(groesse);
  auto* liste = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(liste_speicher.data());
  if (!InitializeProcThreadAttributeList(liste, 1, 0, &groesse))
    throw std::runtime_error("Signaturprüfung nicht möglich");
  UpdateProcThreadAttribute(
      liste, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, erben,
      nichts.get() && nichts.get() != INVALID_HANDLE_VALUE ? sizeof erben : sizeof erben[0], nullptr,
      nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nichts.get();
  si.StartupInfo.hStdOutput = schreiben.get();
  si.StartupInfo.hStdError = schreiben.get();
  si.lpAttributeList = liste;

  std::wstring zeile = L"\"" + programm + L"\" -NoProfile -NonInteractive -Command \"" + SKRIPT + L"\"";
  std::wstring block = plattform::umgebungsblock({{DATEI_VARIABLE, pfad}});
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(programm.c_str(), zeile.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                           block.data(), nullptr, &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(liste);
  if (!ok) return {"NotSigned", ""};
  Griff prozess(pi.hProcess);
  CloseHandle(pi.hThread);
  // The child holds the write end now; its end of output closes the pipe.
  schreiben.schliessen();

  std::string ausgabe;
  std::thread leser([&] {
    char puffer[4096];
    DWORD n = 0;
    try {
      while (ReadFile(lesen.get(), puffer, sizeof puffer, &n, nullptr) && n > 0) ausgabe.append(puffer, n);
    } catch (...) {
      // Out of memory for two short lines: the answer stays incomplete and
      // counts as no valid signature.
    }
  });
  DWORD warten = WaitForSingleObject(prozess.get(), static_cast<DWORD>(frist.count()));
  if (warten != WAIT_OBJECT_0) TerminateProcess(prozess.get(), 1);
  leser.join();
  if (warten != WAIT_OBJECT_0)
    throw std::runtime_error("Die Signatur konnte nicht rechtzeitig geprüft werden – Update abgebrochen.");

  Signatur s;
  size_t umbruch = ausgabe.find('\n');
  s.status = trimmen(ausgabe.substr(0, umbruch));
  if (umbruch != std::string::npos) {
    std::string rest = ausgabe.substr(umbruch + 1);
    s.fingerabdruck = trimmen(rest.substr(0, rest.find('\n')));
  }
  return s;
}

bool ist_programmdatei(std::string_view bytes) { return bytes.substr(0, 2) == "MZ"; }

}  // namespace taverdo

#endif  // _WIN32
