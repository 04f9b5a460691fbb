// Child processes of the tests on Windows: CreateProcessW with the text
// converted from UTF-8, and one job object for every process started from
// here. Whatever a child starts by itself (the successor of a restart)
// belongs to the job too, so the job's process list is what "left running"
// means, and closing the job at the end of the test process ends them all.
#include <winsock2.h>
#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "hilfe/prozess.h"
#include "hilfe/prozess_zeit.h"
#include "hilfe/testserver.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "platform/windows_text.h"

namespace fs = std::filesystem;

namespace taverdo::test {

using plattform::argument_quoten;
using plattform::breit;
using plattform::schmal;

namespace {

using namespace prozess_zeit;

HANDLE griff(std::intptr_t g) { return reinterpret_cast<HANDLE>(g); }
std::intptr_t zahl(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// The job of this test process: its processes end with it at the latest.
HANDLE job() {
  static HANDLE j = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (!h) throw std::runtime_error("CreateJobObject: " + plattform::systemfehler(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION grenzen{};
    grenzen.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(h, JobObjectExtendedLimitInformation, &grenzen, sizeof grenzen);
    return h;
  }();
  return j;
}

bool gleich_ohne_fall(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// This process's environment with the changes, as CreateProcessW takes it
// (sorted by name regardless of case, each "NAME=value", a final null).
std::wstring umgebungsblock(const std::map<std::string, std::string>& aenderungen) {
  std::vector<std::wstring> eintraege;
  if (wchar_t* alle = GetEnvironmentStringsW()) {
    for (const wchar_t* p = alle; *p; p += wcslen(p) + 1) eintraege.emplace_back(p);
    FreeEnvironmentStringsW(alle);
  }
  auto setzen = [&](const std::string& name, const std::string& wert) {
    const std::wstring n = breit(name);
    // Entries such as "=C:=C:\x" begin with "=": the name ends at the next one.
    eintraege.erase(std::remove_if(eintraege.begin(), eintraege.end(),
                                   [&](const std::wstring& e) {
                                     auto gl = e.find(L'=', 1);
                                     return gleich_ohne_fall(e.substr(0, gl), n);
                                   }),
                    eintraege.end());
    if (wert != "\x01unset") eintraege.push_back(n + L"=" + breit(wert));
  };
  setzen("VVZ_NO_BROWSER", "1");
  for (const auto& [k, v] : aenderungen) setzen(k, v);
  std::sort(eintraege.begin(), eintraege.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  });
  std::wstring block;
  for (const auto& e : eintraege) block += e + L'\0';
  block += L'\0';
  return block;
}

// A handle the child inherits: a file for writing (created), for reading,
// or the NUL device. Shared, so that the test reads it while the child writes.
HANDLE vererbbar_oeffnen(const std::wstring& name, bool schreiben) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(name.c_str(), schreiben ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         schreiben ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("Datei für das Programm: " + schmal(name));
  return h;
}

// Starts the program in the job with the three standard handles (and no
// other handle of this process); the process handle.
HANDLE starten(const std::string& programm, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& umgebung, const std::string& arbeitsordner, HANDLE ein,
               HANDLE aus, HANDLE fehler, DWORD& pid) {
  std::wstring zeile = argument_quoten(breit(programm));
  for (const auto& a : args) zeile += L" " + argument_quoten(breit(a));
  std::wstring block = umgebungsblock(umgebung);
  const std::wstring datei = breit(programm);
  const std::wstring ordner = breit(arbeitsordner);

  HANDLE erben[3] = {ein, aus, fehler};
  const DWORD anzahl = aus == fehler ? 2 : 3;
  SIZE_T groesse = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &groesse);
  std::vector<char> speicher(groesse);
  auto* attribute = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(speicher.data());
  if (!InitializeProcThreadAttributeList(attribute, 1, 0, &groesse))
    throw std::runtime_error("InitializeProcThreadAttributeList");
  UpdateProcThreadAttribute(attribute, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, erben, anzahl * sizeof(HANDLE),
                            nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = ein;
  si.StartupInfo.hStdOutput = aus;
  si.StartupInfo.hStdError = fehler;
  si.lpAttributeList = attribute;
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job: nothing it starts escapes.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  // wine answers a start now and then with ERROR_INTERNAL_ERROR when its
  // server is busy (several suites at once); that start is tried again, for
  // as long as a loaded machine may need. Every other error counts at once.
  const auto frist = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  DWORD pause_ms = 50;
  BOOL ok = FALSE;
  DWORD fehlercode = 0;
  for (;;) {
    ok = CreateProcessW(datei.c_str(), zeile.data(), nullptr, nullptr, TRUE, flags, block.data(),
                        ordner.empty() ? nullptr : ordner.c_str(), &si.StartupInfo, &pi);
    fehlercode = GetLastError();
    if (ok || fehlercode != ERROR_INTERNAL_ERROR || std::chrono::steady_clock::now() > frist) break;
    Sleep(pause_ms);
    pause_ms = std::min<DWORD>(pause_ms * 2, 1000);
  }
  DeleteProcThreadAttributeList(attribute);
  if (!ok) throw std::runtime_error("CreateProcessW " + programm + ": " + plattform::systemfehler(fehlercode));
  if (!AssignProcessToJobObject(job(), pi.hProcess)) {
    const DWORD code = GetLastError();
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    throw std::runtime_error("AssignProcessToJobObject: " + plattform::systemfehler(code));
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  pid = pi.dwProcessId;
  return pi.hProcess;
}

// The exit status once the process has ended within the time, or nothing.
std::optional<int> abwarten(HANDLE h, Uhr::time_point bis) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
  if (WaitForSingleObject(h, static_cast<DWORD>(std::max<long long>(rest, 0))) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(h, &code)) return -1;
  return static_cast<int>(code);
}

void beenden_und_warten(HANDLE h) {
  TerminateProcess(h, 137);
  WaitForSingleObject(h, 10000);
}

// The processes of the job that run now.
std::vector<DWORD> job_prozesse() {
  std::vector<char> puffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 1024 * sizeof(ULONG_PTR));
  auto* liste = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(puffer.data());
  if (!QueryInformationJobObject(job(), JobObjectBasicProcessIdList, liste, static_cast<DWORD>(puffer.size()),
                                 nullptr))
    return {};
  std::vector<DWORD> r;
  for (DWORD i = 0; i < liste->NumberOfProcessIdsInList; ++i) {
    const DWORD pid = static_cast<DWORD>(liste->ProcessIdList[i]);
    if (pid != GetCurrentProcessId()) r.push_back(pid);
  }
  return r;
}

// The start of the process parameters as the system lays them out on x64
// (the public header hides the working folder and the environment).
struct Parameter {
  BYTE vorne[0x38];
  UNICODE_STRING ordner;
  HANDLE ordner_griff;
  UNICODE_STRING dll_pfad;
  UNICODE_STRING bild;
  UNICODE_STRING befehlszeile;
  void* umgebung;
};
static_assert(sizeof(void*) != 8 || offsetof(Parameter, befehlszeile) == 0x70, "Aufbau der Prozessparameter");

std::optional<Parameter> parameter_von(HANDLE h) {
  PROCESS_BASIC_INFORMATION info{};
  ULONG n = 0;
  if (NtQueryInformationProcess(h, ProcessBasicInformation, &info, sizeof info, &n) != 0 || !info.PebBaseAddress)
    return std::nullopt;
  PEB peb{};
  SIZE_T gelesen = 0;
  if (!ReadProcessMemory(h, info.PebBaseAddress, &peb, sizeof peb, &gelesen) || !peb.ProcessParameters)
    return std::nullopt;
  Parameter p{};
  if (!ReadProcessMemory(h, peb.ProcessParameters, &p, sizeof p, &gelesen)) return std::nullopt;
  return p;
}

std::wstring text_von(HANDLE h, const UNICODE_STRING& u) {
  std::wstring r(u.Length / sizeof(wchar_t), L'\0');
  SIZE_T gelesen = 0;
  if (!r.empty() && !ReadProcessMemory(h, u.Buffer, r.data(), u.Length, &gelesen)) return {};
  return r;
}

// The command line of another process, read from its process parameters.
std::wstring befehlszeile(HANDLE h) {
  auto p = parameter_von(h);
  return p ? text_von(h, p->befehlszeile) : std::wstring();
}

std::vector<std::string> argumente_von(HANDLE h) {
  std::vector<std::string> r;
  const std::wstring zeile = befehlszeile(h);
  if (zeile.empty()) return r;
  int n = 0;
  LPWSTR* teile = CommandLineToArgvW(zeile.c_str(), &n);
  if (!teile) return r;
  for (int i = 0; i < n; ++i) r.push_back(schmal(teile[i]));
  LocalFree(teile);
  return r;
}

// The environment block of another process ("NAME=value" each), read in
// pieces until its double null.
std::vector<std::string> umgebung_von(HANDLE h, const Parameter& p) {
  std::vector<std::string> r;
  if (!p.umgebung) return r;
  std::wstring block;
  auto* adresse = static_cast<const char*>(p.umgebung);
  for (int stueck = 0; stueck < 256 && block.find(std::wstring(2, L'\0')) == std::wstring::npos; ++stueck) {
    wchar_t puffer[2048];
    SIZE_T gelesen = 0;
    if (!ReadProcessMemory(h, adresse + stueck * sizeof puffer, puffer, sizeof puffer, &gelesen) || gelesen == 0)
      break;
    block.append(puffer, gelesen / sizeof(wchar_t));
  }
  for (size_t i = 0; i < block.size() && block[i] != L'\0';) {
    const size_t ende = block.find(L'\0', i);
    if (ende == std::wstring::npos) break;
    r.push_back(schmal(block.substr(i, ende - i)));
    i = ende + 1;
  }
  return r;
}

std::string programmdatei_von(HANDLE h) {
  std::wstring name(32768, L'\0');
  DWORD n = static_cast<DWORD>(name.size());
  if (!QueryFullProcessImageNameW(h, 0, name.data(), &n)) return {};
  name.resize(n);
  return schmal(name);
}

// Redirected output of a console program ends its lines with CR LF on
// Windows. Checked here once for every output: when all line ends are CR
// LF, the tests get the text with "\n" as on other systems; a text with a
// bare "\n" among them stays as it was, so that a comparison shows it.
std::string zeilenenden_angleichen(const std::string& text) {
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    if (i == 0 || text[i - 1] != '\r') return text;
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) r += text[i];
  return r;
}

HANDLE prozess_oeffnen(DWORD pid) {
  return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ |
                         PROCESS_TERMINATE | SYNCHRONIZE,
                     FALSE, pid);
}

bool laeuft_noch(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_TIMEOUT; }

std::string temp_name(const std::string& art) {
  static std::mutex m;
  static unsigned zaehler = 0;
  std::lock_guard l(m);
  return plattform::pfadtext(fs::temp_directory_path() /
                             ("taverdo-" + art + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(++zaehler)));
}

}  // namespace

std::string programm_im_test() {
  std::wstring name(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  name.resize(n);
  return plattform::pfadtext(fs::path(name).parent_path() / "Taverdo.exe");
}

void variable_setzen(const std::string& name, const std::optional<std::string>& wert) {
  // Both the system's environment (children, GetEnvironmentVariableW) and
  // the C runtime's copy (getenv).
  SetEnvironmentVariableW(breit(name).c_str(), wert ? breit(*wert).c_str() : nullptr);
  _wputenv_s(breit(name).c_str(), wert ? breit(*wert).c_str() : L"");
}

// ---- programm_ausfuehren ----

ProzessErgebnis programm_ausfuehren(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& umgebung, const std::string& eingabe,
                                    const std::string& arbeitsordner, const std::string& programm,
                                    double zeitlimit) {
  TempOrdner tmp;
  const std::string ein = tmp / "ein", aus = tmp / "aus", fehl = tmp / "fehler";
  datei_schreiben(ein, eingabe);
  HANDLE hein = vererbbar_oeffnen(breit(ein), false);
  HANDLE haus = vererbbar_oeffnen(breit(aus), true);
  HANDLE hfehl = vererbbar_oeffnen(breit(fehl), true);
  DWORD pid = 0;
  HANDLE h = nullptr;
  try {
    h = starten(programm, args, umgebung, arbeitsordner, hein, haus, hfehl, pid);
  } catch (...) {
    CloseHandle(hein);
    CloseHandle(haus);
    CloseHandle(hfehl);
    throw;
  }
  CloseHandle(hein);
  CloseHandle(haus);
  CloseHandle(hfehl);
  ProzessErgebnis e;
  if (auto st = abwarten(h, frist(zeitlimit))) {
    e.status = *st;
  } else {
    nicht_eingetreten(zeitlimit, "das Ende des Programms " + programm);
    beenden_und_warten(h);
    e.status = -2;
  }
  CloseHandle(h);
  e.aus = zeilenenden_angleichen(datei_lesen(aus));
  e.fehler = zeilenenden_angleichen(datei_lesen(fehl));
  return e;
}

// ---- LaufendesProgramm ----

LaufendesProgramm::LaufendesProgramm(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& umgebung,
                                     const std::string& programm) {
  log_ = temp_name("log");
  HANDLE log = vererbbar_oeffnen(breit(log_), true);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  DWORD pid = 0;
  try {
    griff_ = zahl(starten(programm, args, umgebung, {}, nul, log, log, pid));
  } catch (...) {
    CloseHandle(log);
    CloseHandle(nul);
    throw;
  }
  CloseHandle(log);
  CloseHandle(nul);
  pid_ = static_cast<int>(pid);
  gestartet_ = pid_;
}

LaufendesProgramm::~LaufendesProgramm() {
  stop();
  if (griff_ != -1) CloseHandle(griff(griff_));
  DeleteFileW(breit(log_).c_str());
}

bool LaufendesProgramm::warten_auf_port(int port, double sekunden) {
  auto bis = frist(sekunden);
  do {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/status"); r && r->status == 200) return true;
    if (pid_ > 0 && !laeuft_noch(griff(griff_))) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Uhr::now() < bis);
  nicht_eingetreten(sekunden, "200 auf GET /status an Port " + std::to_string(port));
  return false;
}

int LaufendesProgramm::warten(double sekunden) {
  if (pid_ <= 0) return -1;
  auto st = abwarten(griff(griff_), frist(sekunden));
  if (!st) {
    nicht_eingetreten(sekunden, "das Ende von Prozess " + std::to_string(pid_));
    return -1;
  }
  pid_ = -1;
  return *st;
}

std::string LaufendesProgramm::ausgabe() const { return zeilenenden_angleichen(datei_lesen(log_)); }

void LaufendesProgramm::stop() {
  if (pid_ > 0) beenden_und_warten(griff(griff_));
  pid_ = -1;
}

// ---- Nachfolger ----

// Every process of the job is a descendant of this test process; the
// handle held keeps a process id from being given out anew meanwhile.
bool Nachfolger::passt(long pid) const {
  if (pid == static_cast<long>(GetCurrentProcessId())) return false;
  HANDLE h = prozess_oeffnen(static_cast<DWORD>(pid));
  if (!h) return false;
  bool ok = laeuft_noch(h);
  if (ok && !warte_auf_.empty()) {
    auto args = argumente_von(h);
    ok = std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), warte_auf_) != args.end();
  }
  if (ok && !programm_.empty()) ok = plattform::dieselbe_datei(programmdatei_von(h), programm_);
  CloseHandle(h);
  return ok;
}

bool Nachfolger::suchen() {
  if (pid_ > 0) return true;
  for (DWORD pid : job_prozesse()) {
    HANDLE h = prozess_oeffnen(pid);
    if (!h) continue;
    // Checked once more while the handle holds it.
    if (passt(static_cast<long>(pid))) {
      pid_ = static_cast<long>(pid);
      griff_ = zahl(h);
      return true;
    }
    CloseHandle(h);
  }
  return false;
}

int Nachfolger::warten(double sekunden) {
  if (pid_ <= 0) return -1;
  auto st = abwarten(griff(griff_), frist(sekunden));
  if (!st) {
    nicht_eingetreten(sekunden, "das Ende des Nachfolgers " + std::to_string(pid_));
    return -1;
  }
  CloseHandle(griff(griff_));
  pid_ = -1;
  griff_ = -1;
  return *st;
}

void Nachfolger::gehaltenen_beenden() {
  beenden_und_warten(griff(griff_));
  CloseHandle(griff(griff_));
  pid_ = -1;
  griff_ = -1;
}

void Nachfolger::beenden() {
  // The starter first: once it has ended it can start nothing more.
  if (alt_) alt_->stop();
  if (pid_ > 0) gehaltenen_beenden();
  // Others that fit as well (an ended one no longer does).
  for (int i = 0; i < 100 && suchen(); ++i) gehaltenen_beenden();
}

ProzessBild prozess_bild(long pid) {
  ProzessBild b;
  HANDLE h = prozess_oeffnen(static_cast<DWORD>(pid));
  if (!h) return b;
  if (auto p = parameter_von(h)) {
    b.argumente = argumente_von(h);
    std::wstring ordner = text_von(h, p->ordner);
    // Kept with its final backslash, unless it is a drive's root.
    if (ordner.size() > 3 && ordner.back() == L'\\') ordner.pop_back();
    b.arbeitsordner = schmal(ordner);
    b.umgebung = umgebung_von(h, *p);
  }
  CloseHandle(h);
  return b;
}

// ---- the test process ----

long offene_griffe() {
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return static_cast<long>(n);
}

long faden_id() { return static_cast<long>(GetCurrentThreadId()); }

std::optional<bool> liest_eingabe(long) { return std::nullopt; }

std::optional<bool> faden_wartet(long) { return std::nullopt; }

void prozesse_vorbereiten() { job(); }

bool kinder_beendet(double sekunden) {
  auto bis = frist(sekunden);
  while (!job_prozesse().empty()) {
    if (Uhr::now() >= bis) {
      nicht_eingetreten(sekunden, "das Ende aller Kindprozesse des Tests");
      return false;
    }
    kurz_warten();
  }
  return true;
}

std::vector<std::string> uebrige_prozesse_beenden() {
  std::vector<std::string> liefen;
  for (DWORD pid : job_prozesse()) {
    HANDLE h = prozess_oeffnen(pid);
    if (!h) continue;
    // A process the test has just ended may still be on its way out: it
    // gets a moment to end.
    if (WaitForSingleObject(h, 3000) == WAIT_OBJECT_0) {
      CloseHandle(h);
      continue;
    }
    std::string zeile;
    for (const auto& a : argumente_von(h)) zeile += (zeile.empty() ? "" : " ") + a;
    liefen.push_back("Prozess " + std::to_string(pid) + ": " + zeile);
    beenden_und_warten(h);
    CloseHandle(h);
  }
  return liefen;
}

}  // namespace taverdo::test
