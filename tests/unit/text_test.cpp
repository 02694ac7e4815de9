// The UTF-8 / UTF-16 codec: every function repairs ill-formed input the same way, one U+FFFD
// per maximal ill-formed subpart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf.h"

namespace {

namespace text = norvo::text;

std::string bytes(std::initializer_list<unsigned char> list) { return {list.begin(), list.end()}; }

const std::string fffd = "\xEF\xBF\xBD";

TEST(Text, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;           // the repaired text
    std::size_t valid_prefix;  // length of the well-formed start of `in`
    const char* why;
  };
  const std::vector<Case> cases = {
      {"Иван 😀", "Иван 😀", 13, "valid two- and four-byte text"},
      {fffd, fffd, 3, "U+FFFD itself is well-formed"},
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4, "U+10FFFF, the last scalar value"},
      {bytes({'a', 0xFF, 'b'}), "a" + fffd + "b", 1, "byte never valid"},
      {bytes({0xC0, 0xAF}), fffd + fffd, 0, "overlong two-byte lead, then a lone continuation"},
      {bytes({0xE0, 0x80, 0xAF}), fffd + fffd + fffd, 0, "overlong three-byte form"},
      {bytes({0xF0, 0x80, 0x80, 0xAF}), fffd + fffd + fffd + fffd, 0, "overlong four-byte form"},
      {bytes({0xED, 0xA0, 0x80}), fffd + fffd + fffd, 0, "encoded high surrogate"},
      {bytes({0xED, 0xBF, 0xBF}), fffd + fffd + fffd, 0, "encoded low surrogate"},
      {bytes({0xF4, 0x90, 0x80, 0x80}), fffd + fffd + fffd + fffd, 0, "above U+10FFFF"},
      {bytes({0xE2, 0x82}), fffd, 0, "truncated at the end"},
      {bytes({0xE2, 0x82, 'x'}), fffd + "x", 0, "truncated before ASCII"},
      {bytes({0xF0, 0x9F, 0x98, 0xE2, 0x82, 0xAC}), fffd + "€", 0, "truncated before a valid sequence"},
      {bytes({0x80, 0x80}), fffd + fffd, 0, "lone continuations"},
      {bytes({'o', 'k', 0xC3}), "ok" + fffd, 2, "lead byte alone at the end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::to_valid_utf8(c.in), c.out) << c.why;
    EXPECT_EQ(text::valid_utf8_prefix(c.in), c.valid_prefix) << c.why;
    EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out) << c.why;
    // Decoding reads the same code points as the repaired text holds.
    std::string encoded;
    for (char32_t cp : text::decode_utf8(c.in)) text::append_utf8(encoded, cp);
    EXPECT_EQ(encoded, c.out) << c.why;
    EXPECT_EQ(text::utf16_to_utf8(text::utf8_to_utf16(c.in)), c.out) << c.why;
  }
}

TEST(Text, Utf16UnpairedSurrogatesBecomeReplacements) {
  struct Case {
    std::u16string in;
    std::string out;
    const char* why;
  };
  const std::vector<Case> cases = {
      {u"C:\\Иван\\😀", "C:\\Иван\\😀", "paired surrogates and BMP text"},
      {std::u16string{u'a', 0xD800, u'b'}, "a" + fffd + "b", "high surrogate before a letter"},
      {std::u16string{u'a', 0xDBFF}, "a" + fffd, "high surrogate at the end"},
      {std::u16string{0xDC00, 0xD83D}, fffd + fffd, "low before high is no pair"},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, fffd + "😀", "a pair after a lone high surrogate"},
      {std::u16string{0xFFFD}, fffd, "U+FFFD itself"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::utf16_to_utf8(c.in), c.out) << c.why;

  EXPECT_EQ(text::utf8_to_utf16("a😀€"), (std::u16string{u'a', 0xD83D, 0xDE00, 0x20AC}));
  EXPECT_EQ(text::utf8_to_utf16(bytes({'a', 0xED, 0xA0, 0x80})), (std::u16string{u'a', 0xFFFD, 0xFFFD, 0xFFFD}))
      << "an encoded surrogate never reaches UTF-16 as one";
}

TEST(Text, ShortenKeepsWholeCodePointsAndMarksTheCut) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},                   // exactly the limit: kept whole
      {"abcd", 3, "ab\u2026"},             // one over: two kept and the mark
      {"привет", 4, "при\u2026"},          // two-byte code points are never split
      {"a\U0001F600b", 2, "a\u2026"},      // nor four-byte ones
      {"\U0001F600\U0001F600", 1, "\u2026"},
      {"ab\xff", 3, "ab\uFFFD"},           // repaired before counting
  };
  for (const auto& c : cases) EXPECT_EQ(norvo::text::shorten(c.text, c.max), c.expected) << c.text;
}

}  // namespace
