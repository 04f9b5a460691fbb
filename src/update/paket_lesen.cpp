// Taking the program file out of a downloaded ZIP archive (libzip, from
// memory).
#include <zip.h>

#include <memory>

#include "common/text.h"
#include "platform/programmdatei.h"
#include "server/konstanten.h"
#include "update/konstanten.h"
#include "update/paket.h"
#include "update/update.h"

namespace taverdo {

namespace {

// Takes the program file out of the bytes of a download. exe_aus_paket looks at the first four
// bytes: an archive goes through aus_zip, anything else is passed on unchanged, and both results
// meet the same ist_programmdatei check. aus_zip opens the archive in memory, settles on one
// entry, checks its announced size and only then unpacks it. Every refusal is thrown as
// UpdateFehler, and the two deleters release the libzip handles on those paths.
constexpr std::string_view ZIP_KOPF("PK\x03\x04", 4);

const char* const BESCHAEDIGT = "Die ZIP-Datei ist beschädigt – Update abgebrochen.";

struct ArchivSchliessen {
  // zip_discard closes without writing anything back and also releases the source the archive took
  // over.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EintragSchliessen {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string aus_zip(std::string_view bytes) {
  zip_error_t fehler;
  zip_error_init(&fehler);
  // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which must outlive
  // the archive.
  zip_source_t* quelle = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
  zip_error_fini(&fehler);
  if (!quelle) throw UpdateFehler(BESCHAEDIGT);
  zip_error_init(&fehler);
  std::unique_ptr<zip_t, ArchivSchliessen> archiv(zip_open_from_source(quelle, ZIP_RDONLY, &fehler));
  zip_error_fini(&fehler);
  if (!archiv) {
    // A failed open does not take over the source, so it is freed here; after a successful one the
    // archive owns it.
    zip_source_free(quelle);
    throw UpdateFehler(BESCHAEDIGT);
  }

  zip_int64_t anzahl = zip_get_num_entries(archiv.get(), 0);
  std::vector<zip_uint64_t> programme;
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const char* name = zip_get_name(archiv.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) throw UpdateFehler(BESCHAEDIGT);
    // Lower-casing lets "Setup.EXE" count, and an exe inside a folder counts too.
    std::string n = lower_ascii(name);
    if (endet_mit(n, "/")) continue;
    if (endet_mit(n, ".exe")) programme.push_back(static_cast<zip_uint64_t>(i));
  }
  if (programme.size() != 1)
    throw UpdateFehler("Die ZIP-Datei muss genau eine exe enthalten – Update abgebrochen.");

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archiv.get(), programme[0], 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw UpdateFehler(BESCHAEDIGT);
  // Checked before the buffer is allocated, so an announced size cannot demand more memory than
  // the limit.
  if (st.size > UPDATE_MAX_GROESSE)
    throw UpdateFehler("Die exe in der ZIP-Datei ist zu groß – Update abgebrochen.");

  // Declared after archiv and therefore destroyed first: the entry is closed before its archive.
  std::unique_ptr<zip_file_t, EintragSchliessen> eintrag(zip_fopen_index(archiv.get(), programme[0], 0));
  if (!eintrag) throw UpdateFehler(BESCHAEDIGT);
  std::string inhalt(static_cast<size_t>(st.size), '\0');
  size_t gelesen = 0;
  // One byte more than announced is read to find an entry that is longer
  // than its directory says; libzip reports a wrong checksum at the end.
  char rest;
  // zip_fread may deliver less than asked for. With 10 bytes announced, reads of 6 and 4 finish
  // the loop; 6 and then 0 means a shortened entry and is refused.
  while (gelesen < inhalt.size()) {
    zip_int64_t n = zip_fread(eintrag.get(), inhalt.data() + gelesen, inhalt.size() - gelesen);
    if (n <= 0) throw UpdateFehler(BESCHAEDIGT);
    gelesen += static_cast<size_t>(n);
  }
  if (zip_fread(eintrag.get(), &rest, 1) != 0) throw UpdateFehler(BESCHAEDIGT);
  return inhalt;
}

}  // namespace

std::string paket_eintrag() { return std::string(PROGRAMMNAME) + ".exe"; }

std::string exe_aus_paket(std::string bytes) {
  // substr shortens itself to the text, so a download of fewer than four bytes simply compares
  // unequal.
  std::string programm =
      std::string_view(bytes).substr(0, ZIP_KOPF.size()) == ZIP_KOPF ? aus_zip(bytes) : std::move(bytes);
  if (!ist_programmdatei(programm))
    throw UpdateFehler("Die heruntergeladene Datei ist kein Windows-Programm – Update abgebrochen.");
  return programm;
}

}  // namespace taverdo
