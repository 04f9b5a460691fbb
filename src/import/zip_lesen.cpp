// The bounded ZIP reader over libzip.
#include "import/zip_lesen.h"

#include <zip.h>

#include <vector>

#include "import/grenzen.h"
#include "server/server.h"

namespace taverdo {

namespace {

const char* const BESCHAEDIGT = "Die Arbeitsmappe ist beschädigt und kann nicht gelesen werden.";
// Nobody reads it: the browser that asked has gone.
const char* const GETRENNT = "Die Verbindung zum Browser ist abgebrochen.";

std::string zu_gross() {
  return "Die Arbeitsmappe ist entpackt zu groß (mehr als " + std::to_string(IMPORT_ENTPACKT_MAX / (1024 * 1024)) +
         " MB) und wird nicht gelesen.";
}

}  // namespace

// The sum entpackt runs for the life of the reader and is never reset, so an entry read twice
// counts twice towards IMPORT_ENTPACKT_MAX.
struct ZipLeser::Impl {
  zip_t* z = nullptr;
  size_t entpackt = 0;  // bytes unpacked so far, over all entries
};

ZipLeser::ZipLeser(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
  zip_error_t fehler;
  zip_error_init(&fehler);
  // The 0 leaves the buffer with the caller: libzip reads from it in place and never frees it.
  zip_source_t* quelle = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
  if (!quelle) {
    zip_error_fini(&fehler);
    throw ImportFehler{BESCHAEDIGT};
  }
  // On success the archive owns quelle and frees it when it is closed; only after a failed open
  // does it have to be freed here.
  impl_->z = zip_open_from_source(quelle, ZIP_RDONLY | ZIP_CHECKCONS, &fehler);
  zip_error_fini(&fehler);
  if (!impl_->z) {
    zip_source_free(quelle);
    throw ImportFehler{BESCHAEDIGT};
  }
  zip_int64_t n = zip_get_num_entries(impl_->z, 0);
  if (n < 0 || static_cast<size_t>(n) > IMPORT_ZIP_EINTRAEGE_MAX) {
    // A constructor that throws never reaches ~ZipLeser, and Impl does not close z itself, so the
    // archive has to be discarded before the throw.
    zip_discard(impl_->z);
    impl_->z = nullptr;
    throw ImportFehler{n < 0 ? std::string(BESCHAEDIGT)
                             : "Die Arbeitsmappe enthält ungewöhnlich viele Teile (mehr als " +
                                   std::to_string(IMPORT_ZIP_EINTRAEGE_MAX) + ") und wird nicht gelesen."};
  }
}

ZipLeser::~ZipLeser() {
  if (impl_->z) zip_discard(impl_->z);
}

// Collects the pieces from strom(), whose bounds therefore hold here too. An entry of zero bytes
// gives an empty string, not nullopt.
std::optional<std::string> ZipLeser::eintrag(const std::string& name) {
  std::string inhalt;
  if (!strom(name, [&](const char* d, size_t n) { inhalt.append(d, n); })) return std::nullopt;
  return inhalt;
}

bool ZipLeser::strom(const std::string& name, const std::function<void(const char*, size_t)>& ziel) {
  zip_int64_t index = zip_name_locate(impl_->z, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return false;
  zip_file_t* f = zip_fopen_index(impl_->z, static_cast<zip_uint64_t>(index), 0);
  if (!f) throw ImportFehler{BESCHAEDIGT};
  // The file is closed on every way out, also when ziel throws.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> datei(f, zip_fclose);
  // One read gives at most 65536 bytes, so an entry of 150000 bytes reaches ziel in at least three
  // pieces.
  std::vector<char> puffer(64 * 1024);
  size_t dieser = 0;
  for (;;) {
    zip_int64_t n = zip_fread(f, puffer.data(), puffer.size());
    if (n < 0) throw ImportFehler{BESCHAEDIGT};
    if (n == 0) break;
    // Counted before ziel is called, so the piece that crosses a bound is never handed on.
    impl_->entpackt += static_cast<size_t>(n);
    dieser += static_cast<size_t>(n);
    if (dieser > IMPORT_EINTRAG_MAX || impl_->entpackt > IMPORT_ENTPACKT_MAX) throw ImportFehler{zu_gross()};
    if (verbindung_getrennt()) throw ImportFehler{GETRENNT};
    ziel(puffer.data(), static_cast<size_t>(n));
  }
  // release() keeps the deleter from closing the file a second time, and closing by hand lets an
  // error from zip_fclose be reported.
  if (zip_fclose(datei.release()) != 0) throw ImportFehler{BESCHAEDIGT};
  return true;
}

}  // namespace taverdo
