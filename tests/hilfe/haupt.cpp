// The test program's main: prepares the process for child processes and,
// after every test, ends whatever processes the test left running; a test
// that left one fails.
#include <gtest/gtest.h>

#include "hilfe/prozess.h"

namespace {

class UebrigeProzesse : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const auto& p : taverdo::test::uebrige_prozesse_beenden())
      ADD_FAILURE() << "nach dem Test lief noch " << p;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  taverdo::test::prozesse_vorbereiten();
  // Before the printer, so that the test's line shows the failure.
  auto& hoerer = ::testing::UnitTest::GetInstance()->listeners();
  auto* drucker = hoerer.Release(hoerer.default_result_printer());
  hoerer.Append(new UebrigeProzesse);
  if (drucker) hoerer.Append(drucker);
  return RUN_ALL_TESTS();
}
