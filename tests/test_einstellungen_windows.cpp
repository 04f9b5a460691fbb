// verzeichnis.ini on Windows, checked against what Windows itself shows and
// not against the program's own conversions: the file is written with CR LF
// (Notepad's line end), under the name the UTF-8 text names also where the
// ANSI code page has no such letters, and it is replaced even while another
// thread has it open for reading for a moment.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "hilfe/testserver.h"
#include "platform/pfad.h"
#include "server/einstellungen.h"
#include "server/pfade.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// The whole file, read through the wide API.
std::string inhalt_von(const std::wstring& datei) {
  std::string r;
  if (std::FILE* f = _wfopen(datei.c_str(), L"rb")) {
    char puffer[4096];
    for (size_t n; (n = std::fread(puffer, 1, sizeof puffer, f)) > 0;) r.append(puffer, n);
    std::fclose(f);
  }
  return r;
}

}  // namespace

// Letters that no ANSI code page of a German Windows holds (Polish,
// Japanese): the folder is made and looked for with wide strings only.
TEST(EinstellungenWindows, CrLfUndUtf8Pfad) {
  TempOrdner tmp;
  const std::wstring ordner = tmp.pfad().wstring() + L"\\\u0141\u00f3d\u017a \u6771\u4eac";
  ASSERT_TRUE(CreateDirectoryW(ordner.c_str(), nullptr));
  programmordner_festlegen(plattform::pfadtext(tmp.pfad()) + "\\\xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC");
  ini_schreiben("server", {{"port", std::string("5005")}, {"netzwerk", std::string("nein")}});
  const std::wstring datei = ordner + L"\\verzeichnis.ini";
  ASSERT_NE(GetFileAttributesW(datei.c_str()), INVALID_FILE_ATTRIBUTES) << "verzeichnis.ini fehlt im Ordner";
  EXPECT_EQ(inhalt_von(datei), "; Einstellungen von Taverdo\r\n[server]\r\nport = 5005\r\nnetzwerk = nein\r\n\r\n");
}

// A thread (a virus scanner, the program's own reader) holds the file open
// without FILE_SHARE_DELETE, as the C runtime opens files: the rename over
// it waits until it is closed, and the new settings are there.
TEST(EinstellungenWindows, UmbenennenWartetAufEinenLeser) {
  TempOrdner tmp;
  programmordner_festlegen(plattform::pfadtext(tmp.pfad()));
  ini_schreiben("server", {{"port", std::string("5005")}});
  const std::wstring datei = plattform::pfad(CONFIG_PATH()).wstring();
  // Manual-reset events: a signal set before anybody waits is not lost.
  HANDLE offen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE weiter = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(offen && weiter);
  std::atomic<bool> geoeffnet{false};
  std::thread leser([&] {
    std::FILE* f = _wfopen(datei.c_str(), L"rb");
    geoeffnet = f != nullptr;
    SetEvent(offen);
    // Held until the writer has begun, then a moment more: the rename
    // meanwhile meets the open file.
    WaitForSingleObject(weiter, static_cast<DWORD>(WARTEFRIST * 1000));
    Sleep(300);
    if (f) std::fclose(f);
  });
  const DWORD bereit = WaitForSingleObject(offen, static_cast<DWORD>(WARTEFRIST * 1000));
  SetEvent(weiter);
  std::string fehler;
  if (bereit == WAIT_OBJECT_0 && geoeffnet) {
    try {
      ini_schreiben("server", {{"port", std::string("6006")}});
    } catch (const std::exception& e) {
      fehler = e.what();
    }
  }
  leser.join();
  CloseHandle(offen);
  CloseHandle(weiter);
  ASSERT_EQ(bereit, WAIT_OBJECT_0) << "der Leser hat die Datei nicht geöffnet";
  ASSERT_TRUE(geoeffnet) << "verzeichnis.ini ließ sich nicht zum Lesen öffnen";
  EXPECT_EQ(fehler, "");
  EXPECT_EQ(ini_lesen().wert("server", "port"), "6006");
}

#endif
