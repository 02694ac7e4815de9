// Every declared interface against the interface facts we were given (the sheet beside the
// repository): IID, base, and each method's slot, both as listed and as compiled.
#include "webview2/abi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace norvo::win::webview2 {
namespace {

// One interface's facts as read from the sheet. A slot-ordered method map and zero counts mean the
// chain table had no row for it.
struct Described {
  std::string iid;
  std::string base;
  std::map<std::size_t, std::string> methods;  // slot -> name
  std::size_t own_count = 0;
  std::size_t first_slot = 0;
};

// The sheet's interface sections ("#### Name", "- IID:", "- Base:", "| slot | `method` |")
// and its ICoreWebView2_N chain table ("| `Name` | `{IID}` | count | first-last |").
std::map<std::string, Described> read_sheet(const std::string& text) {
  std::map<std::string, Described> out;
  const std::regex section(R"(^#### (\w+)\s*$)");
  const std::regex iid(R"(^- IID: `\{([0-9A-Fa-f-]+)\}`)");
  const std::regex base(R"(^- Base: `(\w+)`)");
  const std::regex method(R"(^\|\s*(\d+)\s*\|\s*`(\w+)`\s*\|)");
  const std::regex chain(R"(^\|\s*`(ICoreWebView2_\d+)`\s*\|\s*`\{([0-9A-Fa-f-]+)\}`\s*\|\s*(\d+)\s*\|\s*(\d+)-(\d+)\s*\|)");
  std::istringstream lines(text);
  std::string line;
  // Points into `out`. std::map never moves its elements, so later inserts by the chain branch
  // leave this pointer valid.
  Described* current = nullptr;
  std::smatch m;
  while (std::getline(lines, line)) {
    // Drops a trailing carriage return. The section pattern is matched against the whole line and
    // ends at `$`, so CRLF text would otherwise find no sections.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, m, section)) {
      // Creates the entry, or reuses one already made by a chain row or an earlier heading of the
      // same name.
      current = &out[m[1]];
    } else if (line.rfind("## ", 0) == 0) {
      // Any level-two heading ends the current section, so numbered table rows further on are not
      // read as its methods.
      current = nullptr;
    } else if (std::regex_search(line, m, chain)) {
      // Chain rows are taken whether or not a section is open. The last number of the range is not
      // kept.
      Described& d = out[m[1]];
      // A section's IID wins either way: this branch skips a filled one, and a section line read
      // later overwrites.
      if (d.iid.empty()) d.iid = m[2];
      // The regex admits only digits here. For example, a row ending "| 4 | 60-63 |" gives
      // own_count 4 and first_slot 60.
      d.own_count = std::stoul(m[3]);
      d.first_slot = std::stoul(m[4]);
    } else if (current && std::regex_search(line, m, iid)) {
      current->iid = m[1];
    } else if (current && std::regex_search(line, m, base)) {
      current->base = m[1];
    } else if (current && std::regex_search(line, m, method)) {
      // A slot listed twice keeps the later name.
      current->methods[std::stoul(m[1])] = m[2];
    }
  }
  return out;
}

// Used to compare IID text without regard to case. The cast to unsigned char keeps toupper defined
// for bytes above 127.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A missing sheet entry ends only this interface's check, because ASSERT returns from check, not
// from the test.
template <typename I>
void check(const std::map<std::string, Described>& sheet) {
  using A = Abi<I>;
  const std::string name(A::name);
  SCOPED_TRACE(name);
  const auto found = sheet.find(name);
  ASSERT_NE(found, sheet.end()) << "not in the facts sheet";
  const Described& d = found->second;

  EXPECT_EQ(upper(A::iid_text), upper(d.iid));
  // The text form and the binary GUID are both checked, so either constant drifting from the sheet
  // fails.
  const GUID parsed = parse_guid(d.iid);
  EXPECT_TRUE(IsEqualGUID(parsed, A::iid));
  // Chain rows carry no base, so an entry known only from the chain table skips this.
  if (!d.base.empty()) {
    EXPECT_EQ(d.base, Abi<typename A::base>::name);
  }

  const std::size_t count = std::size(A::methods);
  // A nonzero own_count shows the chain table had a row.
  if (d.own_count != 0) {  // the chain table
    EXPECT_EQ(d.own_count, count);
    EXPECT_EQ(d.first_slot, A::first_slot);
  }
  // A named interface must list every own method by slot. Otherwise only the chain table's count
  // and first slot vouch for it.
  if (A::named) {
    ASSERT_FALSE(d.methods.empty()) << "the sheet lists no methods";
    // The map is ordered, so begin() is the lowest listed slot.
    EXPECT_EQ(d.methods.begin()->first, A::first_slot) << "first own slot";
    EXPECT_EQ(d.methods.size(), count) << "own method count";
    for (std::size_t i = 0; i < count; ++i) {
      // Together with the size check, this proves the slots run without gaps from first_slot.
      const auto row = d.methods.find(A::first_slot + i);
      ASSERT_NE(row, d.methods.end()) << "slot " << A::first_slot + i;
      EXPECT_EQ(row->second, A::methods[i]) << "slot " << A::first_slot + i;
    }
  } else {
    EXPECT_NE(d.own_count, 0u) << "a padded interface must have its slot range in the chain table";
  }

  // What the compiler made of the declaration: each method in the slot the list gives it.
  const auto compiled = A::compiled_slots();
  ASSERT_EQ(compiled.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    // With first_slot 3 and two methods, the compiled slots must be {3, 4}.
    EXPECT_EQ(compiled[i], A::first_slot + i) << A::methods[i];
  }
}

// The fold calls check once per listed interface, in list order.
template <typename... I>
void check_all(InterfaceList<I...>, const std::map<std::string, Described>& sheet) {
  (check<I>(sheet), ...);
}

TEST(Abi, DeclarationsMatchTheInterfaceFacts) {
  // Binary mode keeps the CR bytes that read_sheet strips itself.
  std::ifstream in(NORVO_WEBVIEW2_FACTS, std::ios::binary);
  if (!in) GTEST_SKIP() << "the interface facts sheet is not at " << NORVO_WEBVIEW2_FACTS;
  std::stringstream text;
  text << in.rdbuf();
  const auto sheet = read_sheet(text.str());
  // Fewer than 31 entries is taken as a sheet that did not parse, rather than as missing
  // interfaces.
  ASSERT_GT(sheet.size(), 30u) << "the sheet did not parse";
  check_all(DeclaredInterfaces{}, sheet);
}

// The interfaces the sheet has no section for, as the public reference gives them.
TEST(Abi, ReferenceDeclarationsMatchTheReference) {
  // Filled by aggregate order: iid, base, methods, own_count, first_slot. An empty base skips the
  // base check.
  std::map<std::string, Described> reference;
  reference["ICoreWebView2ProcessFailedEventArgs"] = {"8155A9A4-1474-4A86-8CAE-151B0FA6B8CA", "", {{3, "get_ProcessFailedKind"}}};
  reference["ICoreWebView2ProcessFailedEventHandler"] = {"79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1", "", {{3, "Invoke"}}};
  reference["ICoreWebView2DocumentTitleChangedEventHandler"] = {"F5F2B923-953E-4042-9F95-F3A118E1AFD4", "", {{3, "Invoke"}}};
  reference["ICoreWebView2Environment2"] = {
      "41F3632B-5EF4-404F-AD82-2D606C5A9A21", "ICoreWebView2Environment", {{8, "CreateWebResourceRequest"}}};
  reference["ICoreWebView2Environment3"] = {
      "80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB", "ICoreWebView2Environment2", {}, 2, 9};
  reference["ICoreWebView2Environment4"] = {
      "20944379-6DCF-41D6-A0A0-ABC0FC50DE0D", "ICoreWebView2Environment3", {}, 1, 11};
  reference["ICoreWebView2Environment5"] = {"319E423D-E0D7-4B8D-9254-AE9475DE9B17",
                                            "ICoreWebView2Environment4",
                                            {{12, "add_BrowserProcessExited"}, {13, "remove_BrowserProcessExited"}}};
  reference["ICoreWebView2BrowserProcessExitedEventArgs"] = {
      "1F00663F-AF8C-4782-9CDD-DD01C52E34CB", "", {{3, "get_BrowserProcessExitKind"}, {4, "get_BrowserProcessId"}}};
  reference["ICoreWebView2BrowserProcessExitedEventHandler"] = {
      "FA504257-A216-4911-A860-FE8825712861", "", {{3, "Invoke"}}};
  reference["ICoreWebView2SourceChangedEventArgs"] = {
      "31E0E545-1DBA-4266-8914-F63848A1F7D7", "", {{3, "get_IsNewDocument"}}};
  reference["ICoreWebView2SourceChangedEventHandler"] = {"3C067F9F-5388-4772-8B48-79F7EF1AB37C", "", {{3, "Invoke"}}};
  reference["ICoreWebView2WebResourceResponseView"] = {
      "79701053-7759-4162-8F7D-F1B3F084928D", "",
      {{3, "get_Headers"}, {4, "get_StatusCode"}, {5, "get_ReasonPhrase"}, {6, "GetContent"}}};
  reference["ICoreWebView2WebResourceResponseReceivedEventArgs"] = {
      "D1DB483D-6796-4B8B-80FC-13712BB716F4", "", {{3, "get_Request"}, {4, "get_Response"}}};
  reference["ICoreWebView2WebResourceResponseReceivedEventHandler"] = {"7DE9898A-24F5-40C3-A2DE-D4F458E69828", "",
                                                                       {{3, "Invoke"}}};
  reference["ICoreWebView2WindowCloseRequestedEventHandler"] = {
      "5C19E9E0-092F-486B-AFFA-CA8231913039", "", {{3, "Invoke"}}};
  check_all(ReferenceInterfaces{}, reference);
}

}  // namespace
}  // namespace norvo::win::webview2
