// Pieces of a gzip member: raw deflate at the fastest level, each ended by
// a sync flush (an empty stored block that leaves the stream on a byte
// boundary). A fresh stream per piece has no window of what came before, so
// its matches never reach into another piece.
#include "server/gzip_teile.h"

#include <zlib.h>

#include <new>
#include <stdexcept>

namespace taverdo {

namespace {

// Text gathered before it is compressed: small enough to stay in the
// processor's cache between writing and compressing.
constexpr size_t SCHEIBE = 64 * 1024;

void le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

struct GzipTeil::Strom {
  z_stream z{};
  bool offen = false;
};

GzipTeil::GzipTeil() : strom_(std::make_unique<Strom>()) {
  // Level 1 as every other answer, raw deflate (no header of its own), the
  // default memory.
  if (deflateInit2(&strom_->z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  strom_->offen = true;
  crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

GzipTeil::~GzipTeil() {
  if (strom_ && strom_->offen) deflateEnd(&strom_->z);
}

GzipTeil::GzipTeil(GzipTeil&&) noexcept = default;
GzipTeil& GzipTeil::operator=(GzipTeil&& o) noexcept {
  if (this != &o) {
    if (strom_ && strom_->offen) deflateEnd(&strom_->z);
    strom_ = std::move(o.strom_);
    puffer_ = std::move(o.puffer_);
    daten_ = std::move(o.daten_);
    crc_ = o.crc_;
    laenge_ = o.laenge_;
  }
  return *this;
}

void GzipTeil::anhaengen(std::string_view text) {
  if (!strom_ || !strom_->offen) throw std::logic_error("GzipTeil bereits abgeschlossen");
  puffer_.append(text.data(), text.size());
  if (puffer_.size() >= SCHEIBE) packen(Z_NO_FLUSH);
}

void GzipTeil::packen(int flush) {
  z_stream& z = strom_->z;
  crc_ = static_cast<std::uint32_t>(
      crc32_z(crc_, reinterpret_cast<const Bytef*>(puffer_.data()), puffer_.size()));
  laenge_ += puffer_.size();
  z.next_in = reinterpret_cast<Bytef*>(puffer_.data());
  z.avail_in = static_cast<uInt>(puffer_.size());
  for (;;) {
    const size_t frei = deflateBound(&z, z.avail_in) + 16;
    const size_t fertig = daten_.size();
    daten_.resize(fertig + frei);
    z.next_out = reinterpret_cast<Bytef*>(daten_.data() + fertig);
    z.avail_out = static_cast<uInt>(frei);
    const int rc = deflate(&z, flush);
    daten_.resize(fertig + frei - z.avail_out);
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::bad_alloc();
    // Done when all input is taken and, for a flush, the output had room
    // to spare (zlib's rule for a complete flush).
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  puffer_.clear();
}

void GzipTeil::abschliessen() {
  if (!strom_ || !strom_->offen) return;
  packen(Z_SYNC_FLUSH);
  deflateEnd(&strom_->z);
  strom_->offen = false;
  std::string().swap(puffer_);
  daten_.shrink_to_fit();
}

std::string GzipTeil::text() const {
  std::string out;
  text_anhaengen(out);
  return out;
}

void GzipTeil::text_anhaengen(std::string& out) const {
  const size_t anfang = out.size();
  // Inflated straight into the string's memory, grown once.
  out.resize(anfang + laenge_);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(daten_.data()));
  z.avail_in = static_cast<uInt>(daten_.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + anfang);
  z.avail_out = static_cast<uInt>(laenge_);
  // The last call may only take the empty block of the flush, with the
  // text already complete.
  int rc = Z_OK;
  while (laenge_ != 0 && z.avail_in > 0 && rc == Z_OK) {
    const uInt vorher = z.avail_in;
    rc = inflate(&z, Z_SYNC_FLUSH);
    if (z.avail_in == vorher) break;
  }
  const bool ganz = z.avail_out == 0 && z.avail_in == 0;
  inflateEnd(&z);
  if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || (laenge_ != 0 && !ganz))
    throw std::runtime_error("GzipTeil beschädigt");
}

std::string gzip_aus_teilen(const std::vector<const GzipTeil*>& teile) {
  size_t groesse = 10 + 2 + 8;
  for (const GzipTeil* t : teile) groesse += t->daten().size();
  std::string out;
  out.reserve(groesse);
  // Magic, deflate, no flags, no time, fastest level (as zlib marks level
  // 1), Unix.
  static const char KOPF[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 4, 3};
  out.append(KOPF, sizeof KOPF);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t laenge = 0;
  for (const GzipTeil* t : teile) {
    out += t->daten();
    crc = crc32_combine(crc, t->crc(), static_cast<z_off_t>(t->laenge()));
    laenge += t->laenge();
  }
  // The final block: fixed Huffman codes, nothing but its end.
  out.push_back('\x03');
  out.push_back('\x00');
  le32(out, static_cast<std::uint32_t>(crc));
  le32(out, static_cast<std::uint32_t>(laenge & 0xFFFFFFFFu));
  return out;
}

}  // namespace taverdo
