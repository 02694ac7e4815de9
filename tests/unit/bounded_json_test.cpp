/*
 * Tests json::repair and json::parse. repair first checks size and nesting depth against limits,
 * then replaces lone UTF-16 surrogate escapes inside strings, and ill-formed UTF-8, with U+FFFD
 * and leaves every other byte alone. parse applies the same bounds and the same repair, then
 * returns either the value or a message: "malformed JSON" or the bound that was broken.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/bounded.h"

namespace json = norvo::json;

namespace {

// `depth` arrays one inside the other, or objects {"a": {"a": ... 1}}.
std::string nested(std::size_t depth, bool objects = false) {
  // Openers first, then closers; for objects the innermost value is 1 so the text stays valid
  // JSON, e.g. depth 2 with objects gives {"a":{"a":1}}.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  if (objects) text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

}  // namespace

TEST(BoundedJson, RepairsLoneSurrogateEscapesAndBadUtf8AndNothingElse) {
  struct Row {
    std::string input;
    std::string expected;
    const char* why;
  };
  // The rows cover escape tracking: an escaped backslash ends its escape, an escaped quote keeps
  // the string open, and only escapes inside strings are touched, while escapes too short to read
  // are left for the parser to refuse.
  const Row rows[] = {
      {R"("a\ud83d")", R"("a\ufffd")", "high surrogate at the end, as .slice() leaves it"},
      {R"("\ude00b")", R"("\ufffdb")", "low surrogate alone"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")", "a pair stays"},
      {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")", "upper-case pair stays"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")", "high, then a pair"},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")", "a pair in the wrong order"},
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")", "high before an ordinary escape"},
      {R"("\ud83d\n")", R"("\ufffd\n")", "high before a short escape"},
      {R"("\\ud800")", R"("\\ud800")", "an escaped backslash, then letters"},
      {R"("\\\ud800")", R"("\\\ufffd")", "an escaped backslash, then an escape"},
      {R"("x\"\ud800")", R"("x\"\ufffd")", "an escaped quote does not end the string"},
      {R"({"k\udfff": "\ud800"})", R"({"k\ufffd": "\ufffd"})", "keys too"},
      {R"(["\ud800", 1, "\udbff"])", R"(["\ufffd", 1, "\ufffd"])", "every string"},
      {R"("\u00e9\u4e2d")", R"("\u00e9\u4e2d")", "other escapes stay"},
      {R"([\ud800])", R"([\ud800])", "outside a string it is the parser's error"},
      {R"("\ud8")", R"("\ud8")", "short escape: the parser's error"},
      {R"("\ud83d)", R"("\ufffd)", "unterminated string"},
      {"\"a\xff\"", "\"a\xEF\xBF\xBD\"", "ill-formed UTF-8"},
      {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "a surrogate encoded as UTF-8"},
      {"\"\xF0\x9F\x98\"", "\"\xEF\xBF\xBD\"", "an emoji cut in its bytes"},
      {"", "", "empty"},
  };
  // Every row must be accepted; only the text may change.
  for (const auto& row : rows) {
    const auto repaired = json::repair(row.input);
    ASSERT_TRUE(repaired) << row.why << ": " << repaired.error().message;
    EXPECT_EQ(*repaired, row.expected) << row.why;
  }
}

TEST(BoundedJson, SizeAndDepthAreBoundedBeforeParsing) {
  const std::size_t mib = std::size_t{1} << 20;
  // Two quotes plus mib - 2 letters is exactly 1048576 bytes, the default max_bytes.
  const std::string exactly_max = "\"" + std::string(mib - 2, 'a') + "\"";
  struct Row {
    std::string input;
    const char* refusal;  // nullptr: accepted
    const char* why;
  };
  // Depth counts brackets outside strings only. Level 64 is the last one accepted, and a closer
  // with nothing open does not lower the count.
  const Row rows[] = {
      {nested(64), nullptr, "64 levels of arrays"},
      {nested(64, true), nullptr, "64 levels of objects"},
      {nested(65, true), "nested too deeply: more than 64 levels", "65 levels of objects"},
      {nested(65), "nested too deeply: more than 64 levels", "65 levels"},
      {std::string(50'000, '['), "nested too deeply: more than 64 levels", "brackets only"},
      {"[\"" + std::string(1000, '[') + "\"]", nullptr, "brackets inside a string do not count"},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", nullptr, "nor after an escaped quote"},
      {std::string(100, ']') + nested(65), "nested too deeply: more than 64 levels",
       "unmatched closers do not hide depth"},
      {exactly_max, nullptr, "exactly 1 MiB"},
      {exactly_max + " ", "too large: 1048577 bytes, at most 1048576", "one byte more"},
  };
  for (const auto& row : rows) {
    const auto repaired = json::repair(row.input);
    // Accepted rows must also parse, so the bounds never admit depths or sizes that parse itself
    // would refuse.
    if (!row.refusal) {
      EXPECT_TRUE(repaired) << row.why << ": " << repaired.error().message;
      EXPECT_TRUE(json::parse(row.input)) << row.why;
      continue;
    }
    ASSERT_FALSE(repaired) << row.why;
    EXPECT_EQ(repaired.error().kind, norvo::ErrorKind::invalid_argument);
    EXPECT_EQ(repaired.error().message, row.refusal) << row.why;
  }
  // Limits are passed by designated initializers: three levels exceed max_depth 2, and five bytes
  // exceed max_bytes 4.
  EXPECT_FALSE(json::repair(nested(3), {.max_bytes = 100, .max_depth = 2})) << "limits are the caller's";
  EXPECT_FALSE(json::repair("12345", {.max_bytes = 4, .max_depth = 2}));
}

TEST(BoundedJson, ParseGivesTheValueOrSaysWhy) {
  const auto value = json::parse(R"({"title": "chat \ud83d", "n": [1, 2]})");
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ((*value)["title"], "chat \xEF\xBF\xBD");
  EXPECT_EQ((*value)["n"], nlohmann::json({1, 2}));

  using namespace std::string_view_literals;
  // Empty input, a second value, a trailing comma, a raw control character in a string and
  // embedded NUL bytes all give one generic message.
  for (const std::string_view bad : {""sv, "{"sv, "{} {}"sv, "[1,]"sv, "\"\x01\""sv, "[1] x"sv, "20\0\xd1"sv, "{}\0"sv}) {
    const auto parsed = json::parse(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message, "malformed JSON");
  }
  // Depth refusals keep their own message instead of the generic one.
  EXPECT_EQ(json::parse(nested(65)).error().message, "nested too deeply: more than 64 levels");
}
