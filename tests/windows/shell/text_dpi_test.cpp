// Command lines and display scaling: the small conversions at the edge to Win32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dpi.h"
#include "text.h"

namespace norvo::win {
namespace {

// Each argument written with quote_argument comes back from CommandLineToArgvW unchanged,
// in UTF-8.
TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
  const std::vector<std::wstring> args = {
      L"--minimized",
      L"with space",
      L"Привет, мир",
      L"say \"hi\"",
      L"ends with backslash\\",
      L"C:\\path\\to\\dir\\",
      L"two\\\\\"quote",
      L"",
      L"tab\there",
      L"a|b",
      L"\"",
      L"\\\\server\\share",
  };
  const std::wstring program = L"C:\\Program Files\\Norvo\\norvo.exe";
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) line += L" " + quote_argument(arg);

  std::vector<std::string> expected{to_utf8(program)};
  for (const auto& arg : args) expected.push_back(to_utf8(arg));
  EXPECT_EQ(split_command_line(line), expected);
}

TEST(CommandLine, EdgeCases) {
  EXPECT_TRUE(split_command_line(L"").empty());
  EXPECT_EQ(split_command_line(L"norvo.exe   --minimized  "), (std::vector<std::string>{"norvo.exe", "--minimized"}));
  // An unpaired surrogate becomes U+FFFD instead of breaking the text.
  EXPECT_EQ(split_command_line(std::wstring(L"p \xD800x")), (std::vector<std::string>{"p", "\xEF\xBF\xBDx"}));
  // This process's own line: the program's path first.
  const auto own = command_line_args();
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own.front().find("norvo_windows_tests"), std::string::npos);
}

TEST(Dpi, LogicalLengthsScaleWithTheMonitor) {
  struct Row {
    double logical;
    UINT dpi;
    int physical;
    const char* why;
  };
  const Row rows[] = {
      {1200, 96, 1200, "100 %"},
      {800, 144, 1200, "150 %"},
      {420, 120, 525, "125 %"},
      {500, 168, 875, "175 %"},
      {1200, 192, 2400, "200 %"},
      {421, 168, 737, "736.75 rounds up"},
      {421, 120, 526, "526.25 rounds down"},
      {0, 144, 0, "no length"},
      {-10, 96, 0, "negative"},
      {420, 0, 0, "no DPI"},
      {1e12, 96, 2147483647, "too large is capped"},
  };
  for (const auto& row : rows) EXPECT_EQ(scale_for_dpi(row.logical, row.dpi), row.physical) << row.why;
}

TEST(Dpi, OuterSizeAddsTheFrame) {
  const SIZE client{1200, 800};
  const SIZE framed = outer_size_for_client(client, WS_OVERLAPPEDWINDOW, 0, 96);
  EXPECT_GT(framed.cx, client.cx);
  EXPECT_GT(framed.cy, client.cy);  // caption and borders
  const SIZE bare = outer_size_for_client(client, WS_POPUP, 0, 96);
  EXPECT_EQ(bare.cx, client.cx);
  EXPECT_EQ(bare.cy, client.cy);
  // At a larger scale the frame is not thinner.
  const SIZE large = outer_size_for_client(client, WS_OVERLAPPEDWINDOW, 0, 192);
  EXPECT_GE(large.cy - client.cy, framed.cy - client.cy);
}

}  // namespace
}  // namespace norvo::win
