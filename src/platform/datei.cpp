// Whole files with UTF-8 paths.
#include "platform/datei.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace taverdo {

void datei_ersetzen_mit(const std::string& pfad, std::string_view bytes) {
  std::ofstream f(plattform::pfad(pfad), std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (f) f.close();
  if (!f) {
    std::error_code ec(errno ? errno : EIO, std::generic_category());
    throw std::runtime_error(ec.message() + ": " + pfad);
  }
}

std::string datei_einlesen(const std::string& pfad) {
  std::ifstream f(plattform::pfad(pfad), std::ios::binary);
  if (!f) {
    std::error_code ec(errno ? errno : ENOENT, std::generic_category());
    throw std::runtime_error(ec.message() + ": " + pfad);
  }
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw std::runtime_error("Lesefehler: " + pfad);
  return s;
}

}  // namespace taverdo
