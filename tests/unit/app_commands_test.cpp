/*
 * Exercises the application's handling of navigation and page commands on the recording FakeApp.
 * Commands go through the shell's read_invocation and then app::handle_command, much as a page's
 * message would. The tests cover which caller addresses pass the access check, that valid calls
 * answer "null" whatever their body did, that rejected calls leave the journal empty, and that
 * page_ready updates the process watchdog's counters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// Navigation

TEST(Navigation, ForeignAddressesGoToTheDefaultBrowserAndAreCancelled) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  const auto& nav = fake.main_window()->description().on_navigation;
  fake.journal.clear();
  // The site, the sign-in provider and the start page stay in the view (true). Any other address
  // is refused (false) and opened outside, with scheme and host lower-cased and the space encoded
  // as %20.
  EXPECT_TRUE(nav(*norvo::url::parse(site("/app"))));
  EXPECT_TRUE(nav(*norvo::url::parse("https://oauth.yandex.ru/authorize")));
  EXPECT_TRUE(nav(*norvo::url::parse(norvo::identity::start_page_url)));
  EXPECT_FALSE(nav(*norvo::url::parse("HTTPS://Example.com/a b")));
  EXPECT_EQ(fake.journal.entries(), (Entries{"open https://example.com/a%20b"}));
}

// ---------------------------------------------------------------------------------------
// Commands as pages call them

// A call as the shell hands it over: the page's message read against the document shown.
shell::Reply call(FakeApp& fake, std::string_view label, const std::string& caller, const std::string& command,
                  const std::string& args) {
  // args travels as a JSON string inside the message. The same caller is also passed as the
  // document shown, so the two agree unless caller fails to parse.
  const nlohmann::json message = {{"command", command}, {"args", args}, {"url", caller}};
  auto invocation = shell::read_invocation(label, message.dump(), caller);
  // A message the shell cannot read becomes a failed Reply carrying its error text, as the shell
  // would answer it.
  if (!invocation) return {false, invocation.error().message};
  return app::handle_command(fake, *invocation);
}

TEST(Commands, AccessIsCheckedAgainstTheEngineReportedCaller) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  const std::string open_args = R"({"url":"mailto:a@b.example"})";
  const std::string refused = "command open_external not allowed for this window and origin";
  struct Case {
    std::string label, caller;
    std::string reply;  // "null" when allowed
  };
  // The development server passes on port 25080 only. An address that does not parse is refused as
  // no longer shown, before any grant is looked up.
  const Case cases[] = {
      {"main", site("/app"), "null"},
      {"main", std::string(norvo::identity::start_page_url) + "?return=x", "null"},
      {"main", "http://localhost:25080/app", "null"},
      {"main", "http://localhost:25081/app", refused},
      {"main", "https://oauth.yandex.ru/authorize", refused},
      {"main", "https://evil.example/", refused},
      {"other", site("/app"), refused},
      {"main", "not a url", "the calling page is no longer shown"},
  };
  for (const auto& c : cases) {
    const auto reply = call(fake, c.label, c.caller, "open_external", open_args);
    EXPECT_EQ(reply.ok, c.reply == "null") << c.label << " " << c.caller;
    EXPECT_EQ(reply.json, c.reply) << c.label << " " << c.caller;
  }
}

TEST(Commands, ValidCallsAnswerNullWhateverTheBodyDid) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  const std::string page = site("/app");
  // The reply stays "null" even when the body does nothing. The ftp address and the unparseable
  // one leave no journal entry, and the extra "extra" field is ignored.
  EXPECT_EQ(call(fake, "main", page, "open_external", R"({"url":"HTTPS://Example.com/a b"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "open_external", R"({"url":"ftp://example.com/"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "open_external", R"({"url":"not a url"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "page_failed", R"({"url":"https://example.com/"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "page_ready", "").json, "null");
  EXPECT_EQ(call(fake, "main", page, "page_ready", R"({"any":1})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "show_notification",
                 R"({"id":0,"title":"T","body":"B","tag":"chat-1","extra":true})").json, "null");
  EXPECT_EQ(fake.journal.entries(), (Entries{"open https://example.com/a%20b", "notify T | B"}));
}

TEST(Commands, RejectedCallsHaveNoEffect) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  const std::string page = site("/app");
  // These fail argument checks: a fractional id, a negative id, an id given as a string, a missing
  // tag, a url that is not a string, and malformed JSON. The last two rows fail on their names.
  const char* bad[][2] = {
      {"show_notification", R"({"id":1.5,"title":"","body":"","tag":""})"},
      {"show_notification", R"({"id":-1,"title":"","body":"","tag":""})"},
      {"show_notification", R"({"id":"1","title":"","body":"","tag":""})"},
      {"show_notification", R"({"id":1,"title":"","body":""})"},
      {"open_external", R"({"url":1})"},
      {"open_external", "{"},
      {"Open_External", R"({"url":"https://example.com/"})"},
      {"exit", "{}"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(call(fake, "main", page, b[0], b[1]).ok) << b[0] << " " << b[1];
  }
  // A name that is no command is refused like a call without a grant.
  EXPECT_EQ(call(fake, "main", page, "exit", "{}").json, "command exit not allowed for this window and origin");
  EXPECT_EQ(call(fake, "main", page, "open_external", "{").json,
            "invalid args for command `open_external`: malformed JSON");
  EXPECT_TRUE(fake.journal.entries().empty());
}

TEST(Commands, PageReadyMovesTheReadyGenerationToTheLoadCount) {
  FakeApp fake;
  // process_watchdog is shared by the whole process, so the test compares the two generations
  // rather than fixed numbers.
  auto& counters = app::process_watchdog().counters;
  counters.load_started();
  ASSERT_TRUE(call(fake, "main", site("/app"), "page_ready", "").ok);
  EXPECT_EQ(counters.ready_generation(), counters.load_generation());
}

}  // namespace
