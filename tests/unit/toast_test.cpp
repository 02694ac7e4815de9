#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/toast/toast.h"

namespace toast = norvo::toast;

namespace {

// Records every DOM call as text; the call numbered `fail_at` (from 0) fails.
class RecordingDom : public toast::Dom {
 public:
  std::vector<std::string> calls;
  int fail_at = -1;
  std::uint32_t next = 1;

  norvo::Result<toast::Node> create_element(std::string_view name) override {
    const toast::Node out{next++};
    if (auto s = record("create " + std::string(name) + " #" + std::to_string(out.id)); !s) return s.error();
    return out;
  }
  norvo::Status set_attribute(toast::Node e, std::string_view name, std::string_view value) override {
    return record("attr #" + std::to_string(e.id) + " " + std::string(name) + "=" + std::string(value));
  }
  norvo::Status set_inner_text(toast::Node e, std::string_view text) override {
    return record("text #" + std::to_string(e.id) + " " + std::string(text));
  }
  norvo::Status append_child(toast::Node parent, toast::Node child) override {
    return record("append #" + std::to_string(parent.id) + " <- #" + std::to_string(child.id));
  }

 private:
  norvo::Status record(std::string call) {
    const bool fail = static_cast<int>(calls.size()) == fail_at;
    calls.push_back(std::move(call));
    if (fail) return norvo::failure("Unspecified error");  // E_FAIL
    return {};
  }
};

const std::vector<std::string> kFullSequence = {
    "create toast #1",  "create visual #2",       "create binding #3",
    "attr #3 template=ToastGeneric",
    "create text #4",   "attr #4 id=1",           "text #4 <b>Hi</b> & \"you\"", "append #3 <- #4",
    "create text #5",   "attr #5 id=2",           "text #5 ",                  "append #3 <- #5",
    "append #2 <- #3",  "append #1 <- #2",        "append #0 <- #1",
};

}  // namespace

TEST(Toast, DocumentIsBuiltCallByCallWithTextAsText) {
  RecordingDom dom;
  EXPECT_TRUE(toast::compose(dom, 10, "<b>Hi</b> & \"you\"", ""));
  EXPECT_EQ(dom.calls, kFullSequence);
}

TEST(Toast, FirstFailingCallEndsTheSequenceAndItsErrorIsReturned) {
  for (int fail_at = 0; fail_at < static_cast<int>(kFullSequence.size()); ++fail_at) {
    RecordingDom dom;
    dom.fail_at = fail_at;
    const auto composed = toast::compose(dom, 10, "<b>Hi</b> & \"you\"", "");
    ASSERT_FALSE(composed);
    EXPECT_EQ(composed.error().message, "Unspecified error");
    EXPECT_EQ(dom.calls, std::vector<std::string>(kFullSequence.begin(),
                                                  kFullSequence.begin() + fail_at + 1));
  }
}

TEST(Toast, TemplateFollowsTheWindowsMajorVersion) {
  EXPECT_EQ(toast::template_name(0), "ToastText04");
  EXPECT_EQ(toast::template_name(6), "ToastText04");
  EXPECT_EQ(toast::template_name(7), "ToastGeneric");
  EXPECT_EQ(toast::template_name(10), "ToastGeneric");
  RecordingDom dom;
  (void)toast::compose(dom, 6, "t", "b");
  EXPECT_EQ(dom.calls.at(3), "attr #3 template=ToastText04");
}

TEST(Toast, TagTravelsAsAJsonLiteralAndComesBackUnchanged) {
  const std::string tags[] = {"",
                              "chat-42",
                              R"(a "quoted" tag)",
                              R"(C:\path\)",
                              "\"); alert(1); (\"",
                              "line\nbreak\ttab\x01\x1f",
                              "кириллица </script>",
                              "\u2028\u2029"};
  for (const auto& tag : tags) {
    const std::string literal = toast::tag_literal(tag);
    ASSERT_GE(literal.size(), 2u);
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
    EXPECT_EQ(literal.find_first_of("\n\t\x01"), std::string::npos) << literal;
    const auto back = nlohmann::json::parse(literal, nullptr, false);
    ASSERT_TRUE(back.is_string()) << literal;
    EXPECT_EQ(back.get<std::string>(), tag);
  }
  EXPECT_EQ(toast::tag_literal(R"(a"b\c)"), R"("a\"b\\c")");
  // Bytes that are not UTF-8 are replaced, never thrown on.
  EXPECT_EQ(toast::tag_literal("a\xff"), "\"a\xEF\xBF\xBD\"");
}

TEST(Toast, ClickScriptIsExact) {
  EXPECT_EQ(toast::click_script(18446744073709551615u, toast::tag_literal(R"(t"\)")),
            R"(window.__norvoNotificationClick && window.__norvoNotificationClick()"
            R"(18446744073709551615, "t\"\\"))");
  EXPECT_EQ(toast::click_script(0, toast::tag_literal("")),
            R"(window.__norvoNotificationClick && window.__norvoNotificationClick(0, ""))");
}

TEST(Toast, ErrorLineCarriesTheMessageOnOneLine) {
  EXPECT_EQ(toast::error_line("Class not registered"),
            "Уведомление не показано: Class not registered\n");
  EXPECT_EQ(toast::error_line("Access is denied.\r\n"), "Уведомление не показано: Access is denied.\n");
  EXPECT_EQ(toast::error_line(""), "Уведомление не показано: \n");
}
