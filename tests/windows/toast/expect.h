// What the test run was told to expect of the prefix.
#pragma once

#include <string>

namespace norvo::win::toast_test {
extern std::string expected_version;   // "6.1", "10.0"
extern std::string expected_template;  // the binding template for that version
}  // namespace norvo::win::toast_test
