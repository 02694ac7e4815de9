#pragma once

namespace norvo::win::test {

inline constexpr char child_flag[] = "--second-instance-child";
// The child reads the instance identifier from this environment variable.
inline constexpr wchar_t child_identifier_variable[] = L"NORVO_TEST_INSTANCE_ID";

// A second start: 0 when it was handed over, 3 when it became a first instance, 2 on misuse.
int run_second_instance_child();

}  // namespace norvo::win::test
