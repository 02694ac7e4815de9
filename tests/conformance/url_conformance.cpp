// Runs the public URL conformance data (urltestdata.json, toascii.json) through our parser.
// Usage: url_conformance <data folder>. A missing file is reported and skipped.
// Prints "<set>: N passed, M failed" per data set and one line per failing entry. Exits
// non-zero only for a failure that is not in the known list below.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/url/url.h"

namespace {

using nlohmann::json;
namespace url = norvo::url;

// Entries that cannot pass because of the platform's IDNA library, with the reason.
const std::set<std::string>& known_failures() {
  static const std::set<std::string> known = {
#if defined(_WIN32)
      // Without the system's ICU (Wine, Windows before 10 1903) IdnToAscii does the work. It
      // processes joiners transitionally (drops them), so labels with U+200C/U+200D are refused
      // instead of being changed into another domain name.
      "\u0dc1\u0dca\u200d\u0dbb\u0dd3",
      "\u0646\u0627\u0645\u0647\u200c\u0627\u06cc",
      // It limits labels to 63 octets.
      "x01234567890123456789012345678901234567890123456789012345678901\u2020",
#endif
  };
  return known;
}

std::optional<json> load(const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  json data = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded() || !data.is_array()) return std::nullopt;
  return data;
}

// Shows control and non-ASCII bytes as escapes so that failure lines stay readable.
std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", byte);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  int unexpected = 0;
};

void report_failure(Tally& tally, const std::string& input, const std::string& detail) {
  ++tally.failed;
  const bool known = known_failures().count(input) != 0;
  if (!known) ++tally.unexpected;
  std::cout << "  FAIL" << (known ? " (known)" : "") << ": " << detail << "\n";
}

void run_urltestdata(const json& data, Tally& tally) {
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;  // comment strings
    const std::string input = entry.at("input").get<std::string>();
    const bool has_base = entry.contains("base") && entry["base"].is_string();
    const std::string base_text = has_base ? entry["base"].get<std::string>() : std::string();
    const std::string where = "input \"" + printable(input) + "\" base " +
                              (has_base ? "\"" + printable(base_text) + "\"" : std::string("null"));

    std::optional<url::Url> base;
    std::optional<url::Url> parsed;
    if (has_base) base = url::parse(base_text);
    if (!has_base || base) parsed = url::parse(input, base ? &*base : nullptr);

    const bool expect_failure = entry.value("failure", false);
    if (expect_failure) {
      if (parsed) {
        report_failure(tally, input, where + ": expected failure, got \"" + printable(parsed->href()) + "\"");
      } else {
        ++tally.passed;
      }
      continue;
    }
    if (!parsed) {
      report_failure(tally, input, where + ": expected \"" + printable(entry.value("href", "")) + "\", got failure");
      continue;
    }
    std::string differences;
    auto check = [&](const char* name, const std::string& actual) {
      if (!entry.contains(name)) return;
      const std::string expected = entry[name].get<std::string>();
      if (expected != actual) {
        differences += std::string(" ") + name + ": expected \"" + printable(expected) + "\" got \"" +
                       printable(actual) + "\";";
      }
    };
    check("href", parsed->href());
    check("protocol", parsed->protocol());
    check("username", parsed->username);
    check("password", parsed->password);
    check("host", parsed->host_and_port());
    check("hostname", parsed->hostname());
    check("port", parsed->port_string());
    check("pathname", parsed->pathname());
    check("search", parsed->search());
    check("hash", parsed->hash());
    check("origin", parsed->origin());
    check("searchParams", url::form_urlencoded_serialize(url::form_urlencoded_parse(parsed->query.value_or(""))));
    if (differences.empty()) {
      ++tally.passed;
    } else {
      report_failure(tally, input, where + ":" + differences);
    }
  }
}

void run_toascii(const json& data, Tally& tally) {
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    const bool expect_failure = entry["output"].is_null();
    const std::string expected = expect_failure ? std::string() : entry["output"].get<std::string>();
    const std::string where = "input \"" + printable(input) + "\"";

    // As a host of an https URL.
    const auto parsed = url::parse("https://" + input + "/x");
    std::string difference;
    if (expect_failure && parsed) {
      difference = "expected failure, got host \"" + printable(parsed->hostname()) + "\"";
    } else if (!expect_failure && !parsed) {
      difference = "expected \"" + printable(expected) + "\", got failure";
    } else if (!expect_failure && (parsed->host_and_port() != expected || parsed->hostname() != expected ||
                                   parsed->pathname() != "/x")) {
      difference = "expected \"" + printable(expected) + "\", got \"" + printable(parsed->host_and_port()) + "\"";
    }
    // Through the hostname setter, which leaves the URL unchanged on failure.
    if (difference.empty()) {
      url::Url target = *url::parse("https://x/x");
      if (auto changed = url::parse_with_override(input, target, url::State::hostname)) target = *std::move(changed);
      const std::string want = expect_failure ? "x" : expected;
      if (target.hostname() != want) {
        difference = "hostname setter: expected \"" + printable(want) + "\", got \"" + printable(target.hostname()) + "\"";
      }
    }
    if (difference.empty()) {
      ++tally.passed;
    } else {
      report_failure(tally, input, where + ": " + difference);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: url_conformance <conformance data folder>\n";
    return 2;
  }
  const std::string folder = argv[1];
  int unexpected = 0;

  struct DataSet {
    const char* name;
    const char* file;
    void (*run)(const json&, Tally&);
  };
  const DataSet sets[] = {{"urltestdata", "urltestdata.json", run_urltestdata},
                          {"toascii", "toascii.json", run_toascii}};
  for (const auto& set : sets) {
    const auto data = load(folder, set.file);
    if (!data) {
      std::cout << set.name << ": skipped, " << folder << "/" << set.file << " is missing or unreadable\n";
      continue;
    }
    Tally tally;
    std::cout << std::flush;
    set.run(*data, tally);
    std::cout << set.name << ": " << tally.passed << " passed, " << tally.failed << " failed\n";
    unexpected += tally.unexpected;
  }
  return unexpected == 0 ? 0 : 1;
}
