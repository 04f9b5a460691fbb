// The update package: building it with --update-paket through the real
// program file, and taking the program file out of a download (ZIP
// archives made byte by byte here, so that sizes and checksums can lie).
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hilfe/testserver.h"
#include "test_update_hilfe.h"
#include "update/paket.h"
#include "update/update.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// The beginning of a program file of this system (Windows: MZ, else ELF).
#ifdef _WIN32
const std::string PROGRAMM = std::string("MZ\x90\x00\x03\x00\x00", 7) + std::string(3000, 'p');
#else
const std::string PROGRAMM = std::string(
                                 "\x7F"
                                 "ELF\x02\x01\x01",
                                 7) +
                             std::string(3000, 'p');
#endif

uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One stored (uncompressed) entry; the directory may state another size or
// checksum than the data has.
struct Eintrag {
  std::string name;
  std::string inhalt;
  std::optional<uint32_t> groesse_angabe;
  std::optional<uint32_t> crc_angabe;
};

std::string zip_bauen(const std::vector<Eintrag>& eintraege) {
  std::string daten, verzeichnis;
  for (const auto& e : eintraege) {
    uint32_t crc = e.crc_angabe.value_or(crc32(e.inhalt));
    uint32_t groesse = e.groesse_angabe.value_or(static_cast<uint32_t>(e.inhalt.size()));
    uint32_t versatz = static_cast<uint32_t>(daten.size());
    auto kopf = [&](std::string& s, bool zentral) {
      le(s, zentral ? 0x02014b50 : 0x04034b50, 4);
      if (zentral) le(s, 20, 2);
      le(s, 20, 2);    // version needed
      le(s, 0, 2);     // flags
      le(s, 0, 2);     // stored
      le(s, 0, 2);     // time
      le(s, 0x21, 2);  // date 1980-01-01
      le(s, crc, 4);
      le(s, static_cast<uint32_t>(e.inhalt.size()), 4);  // compressed
      le(s, groesse, 4);                                 // uncompressed
      le(s, static_cast<uint32_t>(e.name.size()), 2);
      le(s, 0, 2);  // extra
      if (zentral) {
        le(s, 0, 2);                                // comment
        le(s, 0, 2);                                // disk
        le(s, 0, 2);                                // internal attributes
        le(s, e.name.back() == '/' ? 0x10 : 0, 4);  // external attributes
        le(s, versatz, 4);
      }
      s += e.name;
    };
    kopf(daten, false);
    daten += e.inhalt;
    kopf(verzeichnis, true);
  }
  std::string ende;
  le(ende, 0x06054b50, 4);
  le(ende, 0, 2);
  le(ende, 0, 2);
  le(ende, static_cast<uint32_t>(eintraege.size()), 2);
  le(ende, static_cast<uint32_t>(eintraege.size()), 2);
  le(ende, static_cast<uint32_t>(verzeichnis.size()), 4);
  le(ende, static_cast<uint32_t>(daten.size()), 4);
  le(ende, 0, 2);
  return daten + verzeichnis + ende;
}

std::string fehler_von(std::string bytes) {
  try {
    exe_aus_paket(std::move(bytes));
  } catch (const UpdateFehler& e) {
    return e.what();
  }
  return "kein Fehler";
}

// The entries of a ZIP file: name, compression method, contents.
struct ZipInhalt {
  std::string name;
  int methode;
  std::string inhalt;
};
std::vector<ZipInhalt> zip_lesen(const std::string& pfad) {
  int code = 0;
  zip_t* z = zip_open(pfad.c_str(), ZIP_RDONLY, &code);
  if (!z) return {};
  std::vector<ZipInhalt> r;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string inhalt(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_int64_t n = f ? zip_fread(f, inhalt.data(), inhalt.size()) : -1;
    if (f) zip_fclose(f);
    if (n != static_cast<zip_int64_t>(inhalt.size())) inhalt = "<unlesbar>";
    r.push_back({st.name, st.comp_method, inhalt});
  }
  zip_discard(z);
  return r;
}

const char* const GENAU_EINE = "Die ZIP-Datei muss genau eine exe enthalten – Update abgebrochen.";
const char* const BESCHAEDIGT = "Die ZIP-Datei ist beschädigt – Update abgebrochen.";
const char* const KEIN_PROGRAMM =
    "Die heruntergeladene Datei ist kein Windows-Programm – Update abgebrochen.";

}  // namespace

// A ZIP with exactly one program file besides other files gives that file;
// the program file may also come directly.
TEST(UpdatePaket, ProgrammAusDownload) {
  EXPECT_EQ(
      exe_aus_paket(zip_bauen({{"LIESMICH.txt", "Hallo"}, {"bin/", ""}, {"bin/TAVERDO.EXE", PROGRAMM}})),
      PROGRAMM);
  EXPECT_EQ(exe_aus_paket(PROGRAMM), PROGRAMM);
}

// What is refused, with which message.
TEST(UpdatePaket, AbgelehnteDownloads) {
  struct Fall {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Fall> faelle = {
      {"zwei exe", zip_bauen({{"a.exe", PROGRAMM}, {"b.Exe", PROGRAMM}}), GENAU_EINE},
      {"keine exe", zip_bauen({{"LIESMICH.txt", "Hallo"}, {"Taverdo", PROGRAMM}}), GENAU_EINE},
      {"nur ein Ordner namens exe", zip_bauen({{"alt.exe/", ""}, {"LIESMICH.txt", "x"}}), GENAU_EINE},
      {"exe zu groß", zip_bauen({{"Taverdo.exe", PROGRAMM, 314572801u}}),
       "Die exe in der ZIP-Datei ist zu groß – Update abgebrochen."},
      {"falsche Prüfsumme im Eintrag", zip_bauen({{"Taverdo.exe", PROGRAMM, std::nullopt, 12345u}}),
       BESCHAEDIGT},
      {"abgeschnitten", zip_bauen({{"Taverdo.exe", PROGRAMM}}).substr(0, 2000), BESCHAEDIGT},
      {"exe ohne Programmkopf", zip_bauen({{"Taverdo.exe", "Kein Programm"}}), KEIN_PROGRAMM},
      {"weder ZIP noch Programm", "<html>Fehlerseite</html>", KEIN_PROGRAMM},
      {"leer", "", KEIN_PROGRAMM},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fehler_von(f.bytes), f.text);
  }
}

// --update-paket through the real program file: the printed line, the
// archive with the file as "Taverdo.exe", deflated, and the instructions;
// a path relative to the working folder counts from there.
TEST(UpdatePaket, BefehlErstelltPaket) {
  TempOrdner tmp;
  const std::string ordner = plattform::pfadtext(fs::canonical(tmp.pfad()));
  // A path in the folder as the system writes it.
  const auto in = [&](const std::string& rest) {
    return plattform::pfadtext(plattform::pfad(ordner + "/" + rest).make_preferred());
  };
  fs::create_directories(plattform::pfad(in("neu")));
  const std::string inhalt = PROGRAMM + std::string(50000, 'a');
  datei_schreiben(in("neu/taverdo-build"), inhalt);

  auto e =
      programm_ausfuehren({"--update-paket", "neu/taverdo-build"}, update::saubere_umgebung(), {}, ordner);
  EXPECT_EQ(e.status, 0) << e.fehler;
  EXPECT_EQ(e.aus, "Update-Paket 1.3.1 erstellt: " + in("neu/update") + "\n");

  auto eintraege = zip_lesen(in("neu/update/Taverdo-1.3.1.zip"));
  ASSERT_EQ(eintraege.size(), 1u);
  EXPECT_EQ(eintraege[0].name, "Taverdo.exe");
  EXPECT_EQ(eintraege[0].methode, ZIP_CM_DEFLATE);
  EXPECT_EQ(eintraege[0].inhalt, inhalt);
  EXPECT_LT(fs::file_size(in("neu/update/Taverdo-1.3.1.zip")), inhalt.size() / 2);
  // The package passes the installation's own unpacking.
  EXPECT_EQ(exe_aus_paket(datei_lesen(in("neu/update/Taverdo-1.3.1.zip"))), inhalt);

  const std::string anleitung = datei_lesen(in("neu/update/ANLEITUNG.txt"));
  EXPECT_EQ(anleitung.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(anleitung.substr(3, anleitung.find('\r') - 3), "So wird Version 1.3.1 veröffentlicht:");
  for (const char* teil : {"\n1. ", "\n2. ", "\n3. ", "„ZIP-Datei“", "Taverdo-1.3.1.zip", "„Was ist neu“",
                           "„Update veröffentlichen“", "Selbsttest"})
    EXPECT_NE(anleitung.find(teil), std::string::npos) << teil;

  // Built again: the same files, replaced.
  e = programm_ausfuehren({"--update-paket", ordner + "/neu/taverdo-build"}, update::saubere_umgebung());
  EXPECT_EQ(e.status, 0) << e.fehler;
  EXPECT_EQ(zip_lesen(in("neu/update/Taverdo-1.3.1.zip")).size(), 1u);
}

// Without a path, or with one that does not exist: the error stop.
TEST(UpdatePaket, BefehlOhneDatei) {
  TempOrdner tmp;
  struct Fall {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Fall> faelle = {
      {{"--update-paket"}, "FEHLER: Bitte nach --update-paket den Pfad der Programmdatei angeben.\n"},
      {{"--update-paket", tmp / "fehlt.exe"},
       "FEHLER: Die Programmdatei „" + (tmp / "fehlt.exe") + "“ gibt es nicht.\n"},
  };
  for (const auto& f : faelle) {
    auto e = programm_ausfuehren(f.args, update::saubere_umgebung(), {}, tmp.pfad().string());
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.fehler, "\n" + f.text);
    EXPECT_FALSE(fs::exists(tmp / "update"));
  }
}
