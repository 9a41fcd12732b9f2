#include <gtest/gtest.h>

#include "common.h"

// Messages about malformed dates end with today's date; the library's own
// test package is promised a fixed one, so that expected texts never change.
// The tests of that promise set and clear the variable themselves.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  toolgate::testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");
  return RUN_ALL_TESTS();
}
