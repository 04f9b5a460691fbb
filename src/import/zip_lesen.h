// Reading the entries of a workbook's ZIP archive from memory, with bounded
// entry count and unpacked sizes (a zip bomb ends with a message, never with
// the memory). The declared sizes of the archive are not trusted: the bytes
// actually unpacked are counted while reading.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace taverdo {

class ZipLeser {
 public:
  // Opens the archive held in bytes (which must outlive the reader); throws
  // ImportFehler for a damaged archive or one with too many entries.
  explicit ZipLeser(std::string_view bytes);
  ~ZipLeser();
  ZipLeser(const ZipLeser&) = delete;
  ZipLeser& operator=(const ZipLeser&) = delete;

  // The unpacked entry of this name (letter case ignored), or nothing when the
  // archive has no such entry. Throws ImportFehler when it is damaged or
  // unpacks beyond the bounds.
  std::optional<std::string> eintrag(const std::string& name);

  // The unpacked entry of this name in pieces, each given to ziel as it is
  // unpacked; false when the archive has no such entry. The same bounds,
  // and a request whose client has gone ends here (ImportFehler).
  bool strom(const std::string& name, const std::function<void(const char*, size_t)>& ziel);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace taverdo
