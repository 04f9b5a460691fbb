// Paths between UTF-8 text and the file system: names with umlauts reach
// the file system as the user typed them and come back unchanged, and the
// Windows rules of "same file" fold letter case beyond ASCII there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/krypto.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/schema.h"

using namespace taverdo;
namespace fs = std::filesystem;

namespace {

// A folder of its own below the temporary folder, removed afterwards.
class Ordner {
 public:
  Ordner() : pfad_(fs::temp_directory_path() / ("taverdo-pfad-" + hex_kodieren(zufall_bytes(6)))) {
    fs::create_directories(pfad_);
  }
  ~Ordner() {
    std::error_code ec;
    fs::remove_all(pfad_, ec);
  }
  std::string text() const { return plattform::pfadtext(pfad_); }

 private:
  fs::path pfad_;
};

const char* const NAMEN[] = {"Büro Daten", "Österreich – Zweigstelle", "Łódź 東京", "a b"};

TEST(PlattformPfad, NamenMitUmlautenKommenUnveraendertZurueck) {
  Ordner o;
  for (const char* name : NAMEN) {
    SCOPED_TRACE(name);
    const std::string ordner = plattform::pfadtext(plattform::pfad(o.text()) / plattform::pfad(name));
    fs::create_directories(plattform::pfad(ordner));
    const std::string datei = plattform::pfadtext(plattform::pfad(ordner) / "verzeichnis.db");
    std::FILE* f = plattform::datei_oeffnen(datei, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    // The directory listing gives back the same UTF-8 text.
    bool gefunden = false;
    for (const auto& e : fs::directory_iterator(plattform::pfad(o.text())))
      if (plattform::pfadtext(e.path().filename()) == name) gefunden = true;
    EXPECT_TRUE(gefunden);
    std::ifstream in(plattform::pfad(datei), std::ios::binary);
    std::string inhalt;
    std::getline(in, inhalt);
    EXPECT_EQ(inhalt, "x");
  }
}

TEST(PlattformPfad, EinstellungsdateiImOrdnerMitUmlauten) {
  Ordner o;
  const std::string programmordner = plattform::pfadtext(plattform::pfad(o.text()) / "Büro Ä");
  fs::create_directories(plattform::pfad(programmordner));
  programmordner_festlegen(programmordner);
  EXPECT_EQ(BASE_DIR(), programmordner);
  ini_schreiben("server", {{"port", std::string("5005")}});
  EXPECT_TRUE(fs::exists(plattform::pfad(programmordner) / "verzeichnis.ini"));
  EXPECT_EQ(ini_lesen().wert("server", "port"), "5005");
  // The line ends are those of the system's editor.
  std::ifstream in(plattform::pfad(CONFIG_PATH()), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::string("[server]") + plattform::ZEILENENDE + "port = 5005" + plattform::ZEILENENDE),
            std::string::npos);
}

// A new register is made in a temporary file beside the target, checked by
// its header and journal, and the emptied settings file is removed: every one
// of these steps goes to the file the UTF-8 text names.
TEST(PlattformPfad, DatenbankImOrdnerMitUmlauten) {
  Ordner o;
  const std::string ordner = plattform::pfadtext(plattform::pfad(o.text()) / "Büro Daten" / "Österreich");
  fs::create_directories(plattform::pfad(ordner));
  const std::string db = plattform::pfadtext(plattform::pfad(ordner) / "Verzeichnis Ä.db");
  EXPECT_EQ(datenbank_pruefen(db, true), std::nullopt);
  init_db(db);
  EXPECT_TRUE(fs::is_regular_file(plattform::pfad(db)));
  EXPECT_EQ(datenbank_pruefen(db, false), std::nullopt);
  // Nothing but the register is left in the folder.
  size_t dateien = 0;
  for (const auto& e : fs::directory_iterator(plattform::pfad(ordner))) {
    (void)e;
    ++dateien;
  }
  EXPECT_EQ(dateien, 1u);
  // A journal beside the file is found: the check opens it for roll-back.
  { std::ofstream(plattform::pfad(db + "-journal"), std::ios::binary) << std::string(512, '\0'); }
  EXPECT_EQ(datenbank_pruefen(db, false), std::nullopt);

  programmordner_festlegen(ordner);
  ini_schreiben("server", {{"port", std::string("5006")}});
  ASSERT_TRUE(fs::exists(plattform::pfad(CONFIG_PATH())));
  ini_schreiben("server", {{"port", std::nullopt}});
  EXPECT_FALSE(fs::exists(plattform::pfad(CONFIG_PATH())));
}

TEST(PlattformPfad, WindowsNormalform) {
  EXPECT_EQ(plattform::windows_normalform("C:/Users/Admin\\Taverdo.DB"), "c:\\users\\admin\\taverdo.db");
#ifdef _WIN32
  // Windows folds letter case beyond ASCII: one file, one identifier.
  EXPECT_EQ(plattform::windows_normalform("D:\\BÜRO\\ÄÖÜ.db"), plattform::windows_normalform("d:\\büro\\äöü.db"));
  EXPECT_TRUE(plattform::dieselbe_datei("D:\\BÜRO\\x.db", "d:/büro/X.DB"));
  EXPECT_FALSE(plattform::dieselbe_datei("D:\\Büro\\x.db", "D:\\Buro\\x.db"));
#else
  // Elsewhere only the ASCII letters: other bytes stay as they are.
  EXPECT_EQ(plattform::windows_normalform("/BÜRO/x"), "\\bÜro\\x");
#endif
}

TEST(PlattformPfad, UmgebungsvariableMitUmlauten) {
  plattform::umgebung_setzen("TAVERDO_TEST_PFAD", "C:\\Büro Daten\\x.db");
  EXPECT_EQ(plattform::umgebung("TAVERDO_TEST_PFAD"), "C:\\Büro Daten\\x.db");
  EXPECT_EQ(plattform::umgebung("TAVERDO_TEST_GIBT_ES_NICHT"), std::nullopt);
}

}  // namespace
