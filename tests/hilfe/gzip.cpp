// The test reader of gzip: zlib's inflate with the gzip header expected.
#include "hilfe/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace taverdo::test {

std::string gzip_entpacken(const std::string& z, bool* ende) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, 31), Z_OK);
  std::string out;
  char puffer[16384];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(puffer);
    s.avail_out = sizeof puffer;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(puffer, sizeof puffer - s.avail_out);
  }
  const bool vollstaendig = rc == Z_STREAM_END && s.avail_in == 0;
  if (ende)
    *ende = vollstaendig;
  else
    EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&s);
  return out;
}

}  // namespace taverdo::test
