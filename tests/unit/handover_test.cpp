#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/instance/handover.h"
#include "core/text/utf.h"

using namespace norvo::instance;
using norvo::text::to_valid_utf8;
using norvo::text::utf16_to_utf8;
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

TEST(Handover, InvalidUtf8IsReplacedOncePerMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;
    const char* why;
  };
  const std::vector<Case> cases = {
      {bytes({'a', 0xFF, 'b'}), "a" + fffd + "b", "byte never valid"},
      {bytes({0xC0, 0xAF}), fffd + fffd, "overlong lead, then a lone continuation"},
      {bytes({0xE2, 0x82}), fffd, "truncated sequence at the end"},
      {bytes({0xE2, 0x82, 'x'}), fffd + "x", "truncated before ASCII"},
      {bytes({0xED, 0xA0, 0x80}), fffd + fffd + fffd, "encoded surrogate"},
      {bytes({0xF4, 0x90, 0x80, 0x80}), fffd + fffd + fffd + fffd, "above U+10FFFF"},
      {bytes({0xF0, 0x9F, 0x98}), fffd, "three of four bytes"},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), "😀", "valid four bytes"},
      {bytes({0x80, 0x80}), fffd + fffd, "lone continuations"},
      {"Иван", "Иван", "valid two-byte text"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.why;

  // In a message: the directory and an argument carry invalid bytes.
  const std::string message = bytes({'D', 0xE9, '|', 'a', 0xFF, 0});
  EXPECT_EQ(decode_handover(message), (Handover{"D" + fffd, {"a" + fffd}}));
}

TEST(Handover, Utf16FromWindowsReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"C:\\Иван\\😀"), "C:\\Иван\\😀");
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', 0xD800, u'b'}), "a" + fffd + "b");
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xDC00, 0xD83D}), fffd + fffd);
}
