// The test program; started with --second-instance-child it plays a second start instead,
// and with --record-open it stands in for the default browser.
#include <gtest/gtest.h>

#include <cstring>

#include "child.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], norvo::win::test::child_flag) == 0) {
    return norvo::win::test::run_second_instance_child();
  }
  if (argc >= 2 && std::strcmp(argv[1], norvo::win::test::record_open_flag) == 0) {
    return norvo::win::test::record_open();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
