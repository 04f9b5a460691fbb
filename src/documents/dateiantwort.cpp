// The temporary file of a download, sent slice by slice.
#include "documents/dateiantwort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/pfad.h"
#include "server/kompression.h"
#include "server/speicher.h"

namespace taverdo {

namespace {

// One slice per call of the server library.
constexpr size_t SCHEIBE = 64 * 1024;

// The open file; closed and removed with the last owner.
struct Datei {
  std::filesystem::path pfad;
  std::FILE* f = nullptr;
  std::uint64_t groesse = 0;
  void entfernen() {
    if (f) std::fclose(f);
    f = nullptr;
    std::error_code ec;
    if (!pfad.empty()) std::filesystem::remove(pfad, ec);
    pfad.clear();
  }
  ~Datei() { entfernen(); }
};

}  // namespace

void datei_als_antwort(Anfrage& a, const std::filesystem::path& datei, const std::string& name,
                       const std::string& typ) {
  auto d = std::make_shared<Datei>();
  d->pfad = datei;
  d->f = plattform::datei_oeffnen(plattform::pfadtext(datei), "rb");
  std::error_code ec;
  d->groesse = std::filesystem::file_size(datei, ec);
  if (!d->f || ec) throw std::runtime_error("Exportdatei konnte nicht gelesen werden");
  a.res.status = 200;
  a.res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  const std::uint64_t groesse = d->groesse;
  a.res.set_content_provider(
      static_cast<size_t>(groesse), typ,
      [d, puffer = std::make_shared<std::vector<char>>()](size_t offset, size_t laenge,
                                                          httplib::DataSink& sink) {
        if (!d->f) return false;
        if (puffer->empty()) puffer->resize(SCHEIBE);
        const size_t n = std::min(laenge, SCHEIBE);
        // The library asks for the bytes in order; a seek only when not.
        if (std::ftell(d->f) != static_cast<long>(offset) &&
            std::fseek(d->f, static_cast<long>(offset), SEEK_SET) != 0)
          return false;
        if (std::fread(puffer->data(), 1, n, d->f) != n) return false;
        // With the last slice read, the file goes before the browser has
        // all of it (otherwise when the answer is done).
        if (offset + n == d->groesse) d->entfernen();
        return sink.write(puffer->data(), n);
      },
      [d, groesse](bool) mutable {
        // Called once the answer is done, sent or not: the file goes.
        d.reset();
        if (groesse >= GROSSE_ANTWORT) speicher_nach_grosser_antwort();
      });
}

}  // namespace taverdo
