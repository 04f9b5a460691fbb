// verzeichnis.ini reaches the disk before it takes the old file's place: the
// program writes the new settings beside the old ones, writes them through
// (fsync) and only then renames them over verzeichnis.ini, so that a power
// loss right after the rename leaves the new file and never an empty one.
// The real program file saves a setting from its page while a small library
// loaded with LD_PRELOAD records its fsync and rename calls in their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_update_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

#ifdef TAVERDO_TESTPLATTE
TEST(EinstellungenPlatte, AufDerPlatteVorDemUmbenennen) {
  const int port = freier_port();
  update::Installation inst("[server]\nport = " + std::to_string(port) + "\nnetzwerk = nein\n");
  TempOrdner tmp;
  const std::string protokoll = tmp / "platte.txt";
  auto umgebung = update::saubere_umgebung();
  umgebung["LD_PRELOAD"] = TAVERDO_TESTPLATTE;
  umgebung["TAVERDO_TESTPLATTE"] = protokoll;
  // A sanitizer build checks that its runtime comes first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  umgebung["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  LaufendesProgramm p({}, umgebung, inst.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  Browser b = update::anmelden(port);
  datei_schreiben(protokoll, "");

  // The settings as they are (no restart follows): the file is written anew.
  auto r = b.post("/einrichtung/server", {{"port", std::to_string(port)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  const std::string ini = inst / "verzeichnis.ini";
  EXPECT_NE(datei_lesen(ini).find("netzwerk = nein"), std::string::npos) << datei_lesen(ini);

  // The rename onto verzeichnis.ini, and the fsync of its source before it.
  std::vector<std::string> zeilen;
  std::istringstream in(datei_lesen(protokoll));
  for (std::string z; std::getline(in, z);) zeilen.push_back(z);
  std::string quelle;
  size_t umbenannt = zeilen.size();
  for (size_t i = 0; i < zeilen.size(); ++i) {
    const std::string ende = " " + ini;
    if (zeilen[i].rfind("rename ", 0) == 0 && zeilen[i].size() > ende.size() &&
        zeilen[i].compare(zeilen[i].size() - ende.size(), ende.size(), ende) == 0) {
      quelle = zeilen[i].substr(7, zeilen[i].size() - 7 - ende.size());
      umbenannt = i;
    }
  }
  ASSERT_LT(umbenannt, zeilen.size()) << "kein Umbenennen auf " << ini << ":\n" << datei_lesen(protokoll);
  bool vorher = false;
  for (size_t i = 0; i < umbenannt; ++i)
    vorher = vorher || zeilen[i] == "fsync " + quelle || zeilen[i] == "fdatasync " + quelle;
  EXPECT_TRUE(vorher) << quelle << " vor dem Umbenennen nicht auf die Platte geschrieben:\n"
                      << datei_lesen(protokoll);
}
#endif
