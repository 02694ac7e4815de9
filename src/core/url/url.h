// WHATWG URL: parsing, serialisation, percent-encoding and form-urlencoding.
// After the WHATWG URL standard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvo::url {

// States of the basic URL parser, named as the standard names them.
enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};
std::string_view to_string(State state);

// A URL record. Components are held serialised, as the getters of the URL class return
// them without their delimiters.
struct Url {
  // Written out so that a new record is not zero-filled before its members are built.
  Url() noexcept {}

  std::string scheme;                 // "https", lower case
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // serialised host ("[::1]" for IPv6); nullopt = null host
  std::optional<std::uint16_t> port;  // nullopt = no explicit port (default ports are dropped)
  std::string path;                   // serialised path: "/a/b", or the opaque path itself
  bool has_opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool is_special() const;
  bool includes_credentials() const;
  std::string href() const;
  std::string origin() const;  // ASCII serialisation of the origin; "null" when opaque
  std::string protocol() const;  // scheme + ":"
  std::string host_and_port() const;  // the "host" getter
  std::string hostname() const;
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
};

// The URL parser: input against an optional base. nullopt means failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The basic URL parser run with a state override on a copy of an existing record, as the
// setters and URL Pattern's canonicalisation use it: the changed record, or nullopt on
// failure.
std::optional<Url> parse_with_override(std::string_view input, Url url, State state_override);

// The host parser. nullopt means failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// The special scheme's default port, or nullopt for a non-special scheme and "file".
std::optional<std::uint16_t> default_port(std::string_view scheme);

enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);
std::string percent_encode(std::string_view input, EncodeSet set);
std::string percent_decode(std::string_view input);

// application/x-www-form-urlencoded: spaces as "+", everything outside the unreserved
// set (ASCII alphanumerics and "*-._") percent-encoded.
std::string form_urlencode(std::string_view value);
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& list);
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input);

// IDNA ToASCII by the system's library (UTS #46 with the URL standard's flags; os/idna.h).
// Called only for domains that need more than ASCII lower-casing; the core hands it one label
// at a time (mapping, validation and Punycode of that label). nullopt means failure.
std::optional<std::string> platform_domain_to_ascii(std::string_view domain, bool be_strict);
// Whether platform_domain_to_ascii also takes an A-label (lower-case ASCII starting with
// "xn--"), decoding and validating it and giving it back unchanged when it is valid. Without
// that, the core decodes A-labels itself and has the platform convert the result back.
bool platform_checks_a_labels();

}  // namespace norvo::url
