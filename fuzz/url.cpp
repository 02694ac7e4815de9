// libFuzzer target for the URL parser: parses the input alone and against a fixed base, and
// checks what must hold for every parsed URL:
// - href() is printable ASCII (everything else is percent-encoded or Punycode);
// - parsing href() again succeeds and gives the same href and the same components;
// - "scheme://rest" and "scheme:///rest" give the same outcome for a special scheme (the states
//   skip the extra slash), which holds the parser's direct way through common addresses to
//   the states' answer;
// - the parser's direct way through common addresses gives the very record the states give;
// - the setters' state-override entry points, the host parser and the form-urlencoded
//   codec accept anything without crashing, and the codec's output is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/internal.h"
#include "core/url/url.h"

namespace {

namespace url = norvo::url;

void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "invariant broken: %s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_round_trip(const url::Url& parsed) {
  const std::string href = parsed.href();
  for (char c : href) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) fail("href holds a byte outside printable ASCII", href, "");
  }
  const auto again = url::parse(href);
  if (!again) fail("href does not parse again", href, "");
  if (again->href() != href) fail("href changes when parsed again", href, again->href());
  if (again->scheme != parsed.scheme || again->username != parsed.username || again->password != parsed.password ||
      again->host != parsed.host || again->port != parsed.port || again->path != parsed.path ||
      again->has_opaque_path != parsed.has_opaque_path || again->query != parsed.query ||
      again->fragment != parsed.fragment) {
    fail("components change when parsed again", href, again->href());
  }
  (void)parsed.origin();
  (void)parsed.host_and_port();
  (void)parsed.search();
  (void)parsed.hash();
}

// For "<special scheme>://<rest>": parsing "<scheme>:///<rest>" gives the same result.
void check_extra_slash(std::string_view input, const std::optional<url::Url>& parsed) {
  const std::size_t colon = input.find("://");
  if (colon == std::string_view::npos || colon > 5) return;
  std::string scheme(input.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp") return;
  std::string slashed(input);
  slashed.insert(colon + 3, "/");
  const auto other = url::parse(slashed);
  if (parsed.has_value() != other.has_value()) {
    fail("an extra slash after the scheme changes the outcome", input, other ? other->href() : "(fails)");
  }
  if (parsed && parsed->href() != other->href()) {
    fail("an extra slash after the scheme changes the URL", parsed->href(), other->href());
  }
}

void check_same_as_states(std::string_view input, const std::optional<url::Url>& parsed) {
  const auto states = url::detail::parse_by_states(input);
  if (parsed.has_value() != states.has_value()) {
    fail("the direct way and the states disagree on failure", input, states ? states->href() : "(fails)");
  }
  if (parsed && (parsed->scheme != states->scheme || parsed->username != states->username ||
                 parsed->password != states->password || parsed->host != states->host || parsed->port != states->port ||
                 parsed->path != states->path || parsed->has_opaque_path != states->has_opaque_path ||
                 parsed->query != states->query || parsed->fragment != states->fragment)) {
    fail("the direct way and the states give different records", parsed->href(), states->href());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const url::Url base = *url::parse("https://user:pw@norvo.ru:8443/app/chat/index.html?q=1#frag");
  static const url::Url file_base = *url::parse("file:///C:/Users/me/doc.txt");
  static const url::Url opaque_base = *url::parse("mailto:someone@example.com");

  const auto alone = url::parse(input);
  if (alone) check_round_trip(*alone);
  check_extra_slash(input, alone);
  check_same_as_states(input, alone);
  for (const url::Url* b : {&base, &file_base, &opaque_base}) {
    if (const auto relative = url::parse(input, b)) check_round_trip(*relative);
  }

  // The setters' entry points, each on a scratch copy.
  constexpr url::State overrides[] = {url::State::scheme_start, url::State::authority, url::State::host,
                                      url::State::hostname,     url::State::port,      url::State::path_start,
                                      url::State::query,        url::State::fragment,  url::State::file_host};
  for (const url::Url* b : {&base, &file_base}) {
    for (url::State state : overrides) {
      url::Url scratch = *b;
      if (state == url::State::query) scratch.query = std::string();
      if (state == url::State::fragment) scratch.fragment = std::string();
      if (state == url::State::path_start) scratch.path.clear();
      if (const auto changed = url::parse_with_override(input, scratch, state)) (void)changed->href();
    }
  }

  (void)url::parse_host(input, false);
  (void)url::parse_host(input, true);

  const std::string once = url::form_urlencoded_serialize(url::form_urlencoded_parse(input));
  const std::string twice = url::form_urlencoded_serialize(url::form_urlencoded_parse(once));
  if (once != twice) fail("form-urlencoded serialisation is not stable", once, twice);
  return 0;
}
