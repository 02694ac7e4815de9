#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/instance/handover.h"

using namespace norvo::instance;
using namespace std::string_literals;

namespace {

std::string bytes(std::initializer_list<unsigned char> list) { return {list.begin(), list.end()}; }

const std::string fffd = "\xEF\xBF\xBD";

}  // namespace

TEST(Handover, EncodesTextWithBarsAndOneTerminatingZero) {
  const std::string message =
      encode_handover(R"(C:\Users\Иван)", {R"(C:\Program Files\Norvo\norvo.exe)", "a", "b"});
  EXPECT_EQ(message, "C:\\Users\\Иван|C:\\Program Files\\Norvo\\norvo.exe|a|b\0"s)
      << "cbData counts the zero";
  EXPECT_EQ(handover_tag, 1542u);
}

TEST(Handover, DecodesTheMessageOfASecondStart) {
  struct Case {
    std::string data;
    Handover expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"D:\\work|C:\\n.exe|a|b\0"s, {"D:\\work", {"C:\\n.exe", "a", "b"}}, "usual"},
      {"D:\\work|C:\\n.exe|a", {"D:\\work", {"C:\\n.exe", "a"}}, "no zero byte: the whole buffer"},
      {"D:\\w|x\0|garbage after the zero"s, {"D:\\w", {"x"}}, "stops at the zero"},
      {"D:\\work\0"s, {"D:\\work", {}}, "no bar: directory only"},
      {"", {"", {}}, "empty buffer"},
      {"\0"s, {"", {}}, "zero only"},
      {"|", {"", {""}}, "one bar: empty directory and one empty argument"},
      {"D|a||b|", {"D", {"a", "", "b", ""}}, "empty arguments are kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_handover(c.data), c.expected) << c.why;
}

TEST(Handover, AnArgumentContainingABarArrivesSplit) {
  const Handover got = decode_handover(encode_handover("D:\\", {"n.exe", "a|b", "c"}));
  EXPECT_EQ(got, (Handover{"D:\\", {"n.exe", "a", "b", "c"}}));
}

TEST(Handover, RoundTripsListsWithoutBarsOrZeros) {
  const std::vector<Handover> cases = {
      {"C:\\Users\\Иван Петров", {"C:\\n.exe", "--minimized", "ссылка с пробелами", ""}},
      {"", {""}},
      {"D", {}},
      {"😀 dir", {"\xF4\x8F\xBF\xBF"}},
  };
  for (const auto& h : cases) EXPECT_EQ(decode_handover(encode_handover(h.cwd, h.args)), h);
}

// The codec itself is tested in text_test.cpp.
TEST(Handover, InvalidUtf8InAMessageIsReplaced) {
  // The directory and an argument carry invalid bytes.
  const std::string message = bytes({'D', 0xE9, '|', 'a', 0xFF, 0});
  EXPECT_EQ(decode_handover(message), (Handover{"D" + fffd, {"a" + fffd}}));
}

