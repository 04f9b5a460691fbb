// A standard reader of one gzip member, for the tests of compressed answers.
#pragma once
#include <string>

namespace taverdo::test {

// The text of the member (a failed test when the reader fails). With ende,
// whether the reader reached the member's end with a valid trailer and no
// byte after it; without, that is expected.
std::string gzip_entpacken(const std::string& z, bool* ende = nullptr);

}  // namespace taverdo::test
