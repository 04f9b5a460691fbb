// Shared by the fuzz targets: a property that must hold aborts the run, so
// that libFuzzer keeps the input that broke it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"

namespace taverdo::fuzz {

inline void muss(bool bedingung, const char* was) {
  if (bedingung) return;
  std::fprintf(stderr, "Eigenschaft verletzt: %s\n", was);
  std::abort();
}

inline bool gueltiges_utf8(std::string_view s) { return utf8_bereinigen(s) == s; }

inline std::string als_text(const unsigned char* daten, size_t groesse) {
  return std::string(reinterpret_cast<const char*>(daten), groesse);
}

}  // namespace taverdo::fuzz
