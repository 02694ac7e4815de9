/*
 * Tests the command layer that a page's calls pass through. parse_envelope reads the outer message
 * into a command name, argument text and url. find maps the name to cmd::Name by exact bytes.
 * parse_text, or parse for a value already parsed, checks the name first, then reads the arguments
 * under a 1 MiB, 64-level bound and builds a typed Command. Failures carry a message that names
 * the command and, when one key is at fault, that key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/commands/commands.h"
#include "core/commands/envelope.h"

namespace cmd = norvo::commands;

namespace {

// Turns a Parsed result into nullptr or a pointer, so either side can be asserted on in one
// expression.
const norvo::Error* error_of(const cmd::Parsed& parsed) { return parsed ? nullptr : &parsed.error(); }

const cmd::Command* command_of(const cmd::Parsed& parsed) {
  return parsed ? &*parsed : nullptr;
}

// Valid show_notification arguments in which only the id's raw JSON text changes, so each row
// tests one spelling of id.
std::string notification(std::string_view id_json) {
  return "{\"id\":" + std::string(id_json) + ",\"title\":\"t\",\"body\":\"b\",\"tag\":\"g\"}";
}

}  // namespace

TEST(Commands, NamesAreMatchedByExactBytes) {
  EXPECT_EQ(cmd::find("page_ready"), cmd::Name::page_ready);
  EXPECT_EQ(cmd::find("page_failed"), cmd::Name::page_failed);
  EXPECT_EQ(cmd::find("open_external"), cmd::Name::open_external);
  EXPECT_EQ(cmd::find("show_notification"), cmd::Name::show_notification);
  EXPECT_EQ(cmd::find("set_badge"), cmd::Name::set_badge);
  // Differences of case, separator, a trailing space, a prefix and the empty name are all unknown.
  for (std::string_view name : {"Show_Notification", "PAGE_READY", "page-ready", "page_ready ",
                                "page_read", ""}) {
    EXPECT_FALSE(cmd::find(name).has_value()) << name;
  }
  // A NUL after a valid name still fails, so the whole length is compared, not a C-string prefix.
  EXPECT_FALSE(cmd::find(std::string_view("page_ready\0", 11)).has_value());
}

TEST(Commands, UnknownNameIsNotFoundBeforeArgumentsAreRead) {
  // The arguments are not JSON, yet the error is not_found: the name is checked first and quoted
  // in backticks as sent.
  const auto parsed = cmd::parse_text("Page_Ready", "not json");
  const auto* error = error_of(parsed);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, norvo::ErrorKind::not_found);
  EXPECT_NE(error->message.find("`Page_Ready`"), std::string::npos) << error->message;
}

TEST(Commands, AcceptedCallsGiveTypedValues) {
  struct Row {
    std::string_view name;
    std::string args;
    cmd::Command expected;
  };
  // Empty text and null both mean no arguments. Keys a command does not use are ignored whatever
  // their type, and 18446744073709551615, the largest uint64, is accepted for id and count.
  const Row rows[] = {
      {"page_ready", "", cmd::PageReady{}},
      {"page_ready", "null", cmd::PageReady{}},
      {"page_ready", "{}", cmd::PageReady{}},
      {"page_ready", R"({"anything": [1, 2], "url": 5})", cmd::PageReady{}},
      {"page_failed", R"({"url": "https://norvo.ru/app"})", cmd::PageFailed{"https://norvo.ru/app"}},
      {"open_external", R"({"url": "not a url", "extra": true})", cmd::OpenExternal{"not a url"}},
      {"show_notification", R"({"id": 0, "title": "", "body": "", "tag": ""})",
       cmd::ShowNotification{0, "", "", ""}},
      {"show_notification", notification("18446744073709551615"),
       cmd::ShowNotification{18446744073709551615u, "t", "b", "g"}},
      {"show_notification", R"({"tag": "q\"\\", "body": "<b>x</b>", "title": "Привет", "id": 7})",
       cmd::ShowNotification{7, "Привет", "<b>x</b>", "q\"\\"}},
      // A chat preview cut with .slice() in the middle of an emoji arrives, repaired.
      {"show_notification",
       R"({"id": 1, "title": "Ann \ud83d", "body": "\ude00 hi \ud83d\ude00", "tag": "chat-\udbff"})",
       cmd::ShowNotification{1, "Ann \uFFFD", "\uFFFD hi \U0001F600", "chat-\uFFFD"}},
      {"show_notification", R"({"id": 1, "title": "\\ud83d", "body": "", "tag": ""})",
       cmd::ShowNotification{1, "\\ud83d", "", ""}},
      {"show_notification", "{\"id\": 1, \"title\": \"a\xff\", \"body\": \"\", \"tag\": \"\"}",
       cmd::ShowNotification{1, "a\uFFFD", "", ""}},
      {"set_badge", R"({"count": 0})", cmd::SetBadge{0}},
      {"set_badge", R"({"count": 18446744073709551615, "flag": true})", cmd::SetBadge{18446744073709551615u}},
  };
  for (const auto& row : rows) {
    const auto parsed = cmd::parse_text(row.name, row.args);
    const auto* command = command_of(parsed);
    ASSERT_NE(command, nullptr) << row.name << " " << row.args << ": " << error_of(parsed)->message;
    EXPECT_EQ(*command, row.expected) << row.name << " " << row.args;
  }
}

TEST(Commands, RejectedArgumentsNameTheCommandAndTheFirstBadKey) {
  struct Row {
    std::string_view name;
    std::string args;
    std::string_view key;  // empty: the argument value as a whole is at fault
  };
  // Only the message's prefix is checked; the reason after the colon is not pinned by these rows.
  const Row rows[] = {
      // id only as an unsigned integer literal that fits in 64 bits
      {"show_notification", notification("1.5"), "id"},
      {"show_notification", notification("1.0"), "id"},
      {"show_notification", notification("1e3"), "id"},
      {"show_notification", notification("-1"), "id"},
      {"show_notification", notification("-0"), "id"},
      {"show_notification", notification("\"1\""), "id"},
      {"show_notification", notification("18446744073709551616"), "id"},
      {"show_notification", notification("true"), "id"},
      {"show_notification", notification("null"), "id"},
      // table order: the first bad key is reported, later ones are not looked at
      {"show_notification", R"({"title": "t", "body": "b", "tag": "g"})", "id"},
      {"show_notification", R"({"id": 1, "title": 2, "body": 3})", "title"},
      {"show_notification", R"({"id": 1, "title": "t", "body": null, "tag": "g"})", "body"},
      {"show_notification", R"({"id": 1, "title": "t", "body": "b"})", "tag"},
      {"show_notification", R"({"id": 1, "title": "t", "body": "b", "tag": ["g"]})", "tag"},
      {"page_failed", "{}", "url"},
      {"page_failed", "", "url"},
      {"page_failed", R"({"url": {"href": "https://norvo.ru"}})", "url"},
      {"open_external", R"({"URL": "https://norvo.ru"})", "url"},
      {"set_badge", "", "count"},
      {"set_badge", R"({"count": -1})", "count"},
      {"set_badge", R"({"count": 2.5})", "count"},
      {"set_badge", R"({"count": "3"})", "count"},
      // not an object of arguments at all
      {"page_ready", "[1]", ""},
      {"page_ready", "\"{}\"", ""},
      {"open_external", "{\"url\": \"x\"", ""},
      {"open_external", "{\"url\": \"x\"} {}", ""},
      {"page_ready", std::string(65, '[') + std::string(65, ']'), ""},
      {"page_failed", "{\"url\": \"" + std::string(1 << 20, 'a') + "\"}", ""},
  };
  for (const auto& row : rows) {
    const auto parsed = cmd::parse_text(row.name, row.args);
    const auto* error = error_of(parsed);
    ASSERT_NE(error, nullptr) << row.name << " " << row.args;
    EXPECT_EQ(error->kind, norvo::ErrorKind::invalid_argument) << row.args;
    // With a key the prefix names that key in backticks before the command; without one it names
    // only the command. rfind at position 0 is a starts-with test.
    const std::string expected =
        row.key.empty() ? "invalid args for command `" + std::string(row.name) + "`: "
                        : "invalid args `" + std::string(row.key) + "` for command `" +
                              std::string(row.name) + "`: ";
    EXPECT_EQ(error->message.rfind(expected, 0), 0u) << row.args << " -> " << error->message;
  }
}

TEST(Commands, ParsedJsonValuesFollowTheSameRules) {
  // The shell may hand over a value it parsed itself.
  nlohmann::json args = {{"id", std::uint64_t{3}}, {"title", "t"}, {"body", "b"}, {"tag", "g"}};
  // An id held as uint64 passes, but the same id as the double 3.0 fails, just as the text 1.0
  // does.
  EXPECT_NE(command_of(cmd::parse("show_notification", args)), nullptr);
  args["id"] = 3.0;
  EXPECT_NE(error_of(cmd::parse("show_notification", args)), nullptr);
  // A null value means no arguments; an array is refused.
  EXPECT_NE(command_of(cmd::parse("page_ready", nlohmann::json())), nullptr);
  EXPECT_NE(error_of(cmd::parse("page_ready", nlohmann::json::array())), nullptr);
}

TEST(Commands, OversizedOrDeepArgumentsAreRefusedWithTheirReason) {
  // What a page could send to make the UI process build a huge tree: refused on sight.
  const std::string big = "{\"url\": \"" + std::string(2 << 20, 'a') + "\"}";
  const struct {
    std::string args;
    std::string reason;
  } rows[] = {
      {R"({"url": )" + std::string(100'000, '[') + "\"x\"" + std::string(100'000, ']') + "}",
       "nested too deeply: more than 64 levels"},
      {big, "too large: " + std::to_string(big.size()) + " bytes, at most 1048576"},
  };
  for (const auto& row : rows) {
    const auto parsed = cmd::parse_text("open_external", row.args);
    const auto* error = error_of(parsed);
    ASSERT_NE(error, nullptr);
    // Bound failures use the prefix for the whole value, with no key, because they are refused
    // before any key is read.
    EXPECT_EQ(error->message, "invalid args for command `open_external`: " + std::string(row.reason));
  }
}

TEST(CommandEnvelope, ReadsTheThreeStringsOrRefusesTheCall) {
  struct Row {
    std::string message;
    std::optional<cmd::Envelope> expected;
    std::string_view error;  // message when refused
  };
  // Extra members are ignored; command, args and url must all be present as strings. The outer
  // text is repaired, so a lone surrogate in the name turns into U+FFFD. Parse and bound errors
  // follow "malformed call: ", and 49 bytes of envelope around 1 MiB of spaces gives the 1048625
  // in the last row.
  const Row rows[] = {
      {R"({"command": "page_ready", "args": "", "url": "https://norvo.ru/app", "more": 1})",
       cmd::Envelope{"page_ready", "", "https://norvo.ru/app"}, ""},
      {R"({"command": "page_ready\ud800", "args": "", "url": "x"})",
       cmd::Envelope{"page_ready\uFFFD", "", "x"}, ""},
      {R"({"command": "page_ready", "args": ""})", std::nullopt, "malformed call"},
      {R"({"command": "page_ready", "args": {}, "url": "x"})", std::nullopt, "malformed call"},
      {R"(["page_ready", "", "x"])", std::nullopt, "malformed call"},
      {R"({"command": )", std::nullopt, "malformed call: malformed JSON"},
      {R"({"command": "page_ready", "args": "", "url": "x", "junk": )" + std::string(100, '[') + "}",
       std::nullopt, "malformed call: nested too deeply: more than 64 levels"},
      {R"({"command": "page_ready", "args": ")" + std::string(1 << 20, ' ') + R"(", "url": "x"})",
       std::nullopt, "malformed call: too large: 1048625 bytes, at most 1048576"},
  };
  for (const auto& row : rows) {
    const auto envelope = cmd::parse_envelope(row.message);
    if (row.expected) {
      ASSERT_TRUE(envelope) << row.message << ": " << envelope.error().message;
      EXPECT_EQ(*envelope, *row.expected);
    } else {
      // Only the first 80 characters are printed, since some messages are over a megabyte.
      ASSERT_FALSE(envelope) << row.message.substr(0, 80);
      EXPECT_EQ(envelope.error().kind, norvo::ErrorKind::invalid_argument);
      EXPECT_EQ(envelope.error().message, row.error);
    }
  }
}

TEST(CommandEnvelope, ANotificationWithALoneSurrogateArrivesWithAReplacementCharacter) {
  // As the page side sends it: the arguments stringified, then the envelope around them, so
  // the escape reaches native code doubled ("\\ud83d") and becomes an escape only inside.
  const nlohmann::json args_text =
      R"({"id":3,"title":"Ann","body":"see you \ud83d","tag":"chat-\udc00"})";
  const nlohmann::json message = {
      {"command", "show_notification"}, {"args", args_text}, {"url", "https://norvo.ru/chat"}};
  const auto envelope = cmd::parse_envelope(message.dump());
  ASSERT_TRUE(envelope) << envelope.error().message;
  EXPECT_EQ(envelope->args_json, args_text.get<std::string>()) << "the outer pass leaves it alone";
  // The inner pass repairs both lone surrogates, in body and in tag.
  const auto parsed = cmd::parse_text(envelope->command, envelope->args_json);
  const auto* command = command_of(parsed);
  ASSERT_NE(command, nullptr) << error_of(parsed)->message;
  EXPECT_EQ(*command, cmd::Command(cmd::ShowNotification{3, "Ann", "see you \uFFFD", "chat-\uFFFD"}));
}
