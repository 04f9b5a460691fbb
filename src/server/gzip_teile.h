// A gzip answer put together from pieces compressed on their own. Each
// piece is a raw deflate stream of its own that ends on a byte boundary
// (sync flush, no final block) and refers to nothing before it, so pieces
// can follow each other in any order in one gzip member; the header, one
// final empty block and the trailer (CRC-32 combined from the pieces' own,
// and the length) are written around them. A long part of a page is thus
// compressed while it is written, in small slices that stay in the cache,
// and never exists whole as text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace taverdo {

class GzipTeil {
 public:
  GzipTeil();
  ~GzipTeil();
  GzipTeil(GzipTeil&&) noexcept;
  GzipTeil& operator=(GzipTeil&&) noexcept;
  GzipTeil(const GzipTeil&) = delete;
  GzipTeil& operator=(const GzipTeil&) = delete;

  // Appends text; it is compressed once a slice has gathered.
  void anhaengen(std::string_view text);
  // Compresses the rest and ends the piece; nothing may be appended after.
  void abschliessen();

  // The compressed bytes (complete after abschliessen), the CRC-32 and the
  // length of the text.
  const std::string& daten() const { return daten_; }
  std::uint32_t crc() const { return crc_; }
  std::uint64_t laenge() const { return laenge_; }
  // The piece's text as the page reads it, for answers without gzip.
  std::string text() const;
  // The same, appended to out.
  void text_anhaengen(std::string& out) const;

 private:
  void packen(int flush);
  struct Strom;
  std::unique_ptr<Strom> strom_;
  std::string puffer_;
  std::string daten_;
  std::uint32_t crc_ = 0;
  std::uint64_t laenge_ = 0;
};

// One gzip member of the finished pieces in their order.
std::string gzip_aus_teilen(const std::vector<const GzipTeil*>& teile);

}  // namespace taverdo
