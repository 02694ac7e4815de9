#pragma once

namespace norvo::win::test {

inline constexpr char child_flag[] = "--second-instance-child";
// The child reads the instance identifier from this environment variable.
inline constexpr wchar_t child_identifier_variable[] = L"NORVO_TEST_INSTANCE_ID";

// A second start: 0 when it was handed over, 3 when it became a first instance, 2 on misuse.
int run_second_instance_child();

// Registered as the handler of https addresses: appends the address it was given (the rest of
// its command line, as Windows passes it) and a line end to the file named by the variable.
inline constexpr char record_open_flag[] = "--record-open";
inline constexpr wchar_t record_open_variable[] = L"NORVO_TEST_OPEN_LOG";
int record_open();

}  // namespace norvo::win::test
