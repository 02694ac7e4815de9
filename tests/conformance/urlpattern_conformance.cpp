// Runs the web-platform-tests URL Pattern data (urlpatterntestdata.json) through our parser.
// Usage: urlpattern_conformance <data folder>
//
// Taken: entries whose pattern is one constructor string, optionally followed by a base URL
// string, and whose syntax is literal text and the "*" wildcard only (decided by tokenizing);
// they make the "N passed, M failed" line. Entries that also use named groups, "{...}" groups or
// modifiers are run the same way and counted on a line of their own. Skipped and counted:
// init-dict patterns, option dicts and regexp groups. For each entry run: construction success or
// failure, the normalised component strings given in expected_obj (and the exactly empty ones),
// and test() against URL-string inputs; init-dict inputs are not matched.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url/url.h"
#include "core/urlpattern/pattern_string.h"
#include "core/urlpattern/urlpattern.h"

namespace up = norvo::urlpattern;
using nlohmann::json;

namespace {

// Entries (by pattern string) that may fail here, each with its reason.
const std::set<std::string> known_failures = {};

// What an entry's constructor string uses, decided by tokenizing it.
enum class Syntax { literal, extended, unsupported };

Syntax classify(const std::string& pattern) {
  const auto tokens = up::tokenize(pattern, up::TokenizePolicy::lenient);
  if (!tokens) return Syntax::unsupported;  // a name we do not tokenize
  Syntax syntax = Syntax::literal;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    const up::Token& t = (*tokens)[i];
    const bool after_wildcard = i > 0 && (*tokens)[i - 1].type == up::TokenType::asterisk;
    switch (t.type) {
      case up::TokenType::regexp:
        return Syntax::unsupported;
      case up::TokenType::name:
      case up::TokenType::open:
      case up::TokenType::close:
        syntax = Syntax::extended;
        break;
      case up::TokenType::other_modifier:
        // "?" starts the search unless it modifies the wildcard before it; "+" always modifies.
        if (t.value == "+" || after_wildcard) syntax = Syntax::extended;
        break;
      case up::TokenType::asterisk:
        if (after_wildcard) syntax = Syntax::extended;  // "**": a wildcard with a modifier
        break;
      default:
        break;
    }
  }
  return syntax;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  int unexpected = 0;
};

// The data holds lone UTF-16 surrogates in \u escapes, which a JSON parser rightly refuses.
// Where the data is consumed as a scalar value string, each becomes U+FFFD; do the same here.
std::string replace_lone_surrogates(const std::string& text) {
  const auto unit_at = [&text](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const long unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = unit_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text, i, 2);  // any other escape (an escaped backslash too) stays as it is
      i += 2;
    }
  }
  return out;
}

std::string component(const up::UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  if (name == "hash") return p.hash();
  return "<unknown component " + name + ">";
}

// test() with URL-string inputs: the string, parsed against an optional base string.
bool run_match(const up::UrlPattern& pattern, const json& inputs) {
  std::optional<norvo::url::Url> base;
  if (inputs.size() > 1) {
    base = norvo::url::parse(inputs[1].get<std::string>());
    if (!base) return false;
  }
  const auto url = norvo::url::parse(inputs[0].get<std::string>(), base ? &*base : nullptr);
  return url && pattern.test(*url);
}

// Construction, normalised components and test() of one entry; the problems found.
std::vector<std::string> check_entry(const json& entry) {
  const json& args = entry["pattern"];
  const std::string pattern_string = args[0].get<std::string>();
  const auto pattern = args.size() == 2 ? up::parse_with_base(pattern_string, args[1].get<std::string>())
                                        : up::parse(pattern_string);
  std::vector<std::string> problems;
  const json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json::object();
  if (expected_obj == "error") {
    if (pattern) problems.push_back("constructed, expected an error");
    return problems;
  }
  if (!pattern) {
    problems.push_back("construction failed");
    return problems;
  }
  for (const auto& [name, value] : expected_obj.items()) {
    const std::string got = component(*pattern, name);
    if (got != value.get<std::string>()) {
      problems.push_back(name + " is \"" + got + "\", expected \"" + value.get<std::string>() + "\"");
    }
  }
  for (const json& name : entry.value("exactly_empty_components", json::array())) {
    const std::string got = component(*pattern, name.get<std::string>());
    if (!got.empty()) problems.push_back(name.get<std::string>() + " is \"" + got + "\", expected \"\"");
  }
  const json& inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
  const json& expected_match = entry.contains("expected_match") ? entry["expected_match"] : json();
  const bool string_inputs = !inputs.empty() && inputs[0].is_string() && (inputs.size() == 1 || inputs[1].is_string());
  if (string_inputs && expected_match != "error") {
    const bool got = run_match(*pattern, inputs);
    if (got != expected_match.is_object()) {
      problems.push_back(std::string("test(") + inputs.dump() + ") is " + (got ? "true" : "false"));
    }
  }
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: urlpattern_conformance <data folder>\n";
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/urlpatterntestdata.json";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cout << "urlpatterntestdata: skipped, no data at " << path << "\n";
    return 0;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const json data = json::parse(replace_lone_surrogates(text), nullptr, false);
  if (data.is_discarded() || !data.is_array()) {
    std::cout << "urlpatterntestdata: unreadable data at " << path << "\n";
    return 1;
  }

  Tally literal;
  Tally extended;
  int skipped = 0;
  for (const json& entry : data) {
    const json& args = entry["pattern"];
    const bool string_pattern = args.is_array() && !args.empty() && args[0].is_string() && args.size() <= 2 &&
                                (args.size() == 1 || args[1].is_string());
    const Syntax syntax = string_pattern ? classify(args[0].get<std::string>()) : Syntax::unsupported;
    if (syntax == Syntax::unsupported) {
      ++skipped;
      continue;
    }
    const std::vector<std::string> problems = check_entry(entry);
    Tally& tally = syntax == Syntax::literal ? literal : extended;
    if (problems.empty()) {
      ++tally.passed;
      continue;
    }
    ++tally.failed;
    const bool known = known_failures.count(args[0].get<std::string>()) > 0;
    if (!known) ++tally.unexpected;
    std::cout << (known ? "KNOWN FAILURE " : "FAIL ") << (syntax == Syntax::extended ? "(groups) " : "")
              << args.dump() << ":";
    for (const auto& p : problems) std::cout << " " << p << ";";
    std::cout << "\n";
  }
  std::cout << "urlpatterntestdata: " << literal.passed << " passed, " << literal.failed << " failed\n";
  std::cout << "(also run, with named groups, {} groups or modifiers: " << extended.passed << " of "
            << extended.passed + extended.failed << " pass; not taken: " << skipped
            << " entries with init dicts, options or regexp groups)\n";
  const int unexpected = literal.unexpected + extended.unexpected;
  return unexpected == 0 ? 0 : 1;
}
