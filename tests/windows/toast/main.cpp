// The toast tests. The thread is a single-threaded apartment, as the window's thread is.
// Arguments after GoogleTest's own: --expect-version=<major>.<minor> and --expect-template=<name>,
// what the prefix presents and the template that follows from it.
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "expect.h"

namespace norvo::win::toast_test {
std::string expected_version;
std::string expected_template;
}  // namespace norvo::win::toast_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--expect-version=")) {
      norvo::win::toast_test::expected_version = arg.substr(17);
    } else if (arg.starts_with("--expect-template=")) {
      norvo::win::toast_test::expected_template = arg.substr(18);
    }
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
