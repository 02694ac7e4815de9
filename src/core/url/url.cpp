// Placeholder until the parser lands: every parse fails.
#include "core/url/url.h"

namespace norvo::url {

std::string_view to_string(State) { return {}; }
bool Url::is_special() const { return false; }
bool Url::includes_credentials() const { return false; }
std::string Url::href() const { return {}; }
std::string Url::origin() const { return "null"; }
std::string Url::protocol() const { return scheme + ":"; }
std::string Url::host_and_port() const { return {}; }
std::string Url::hostname() const { return {}; }
std::string Url::port_string() const { return {}; }
std::string Url::pathname() const { return {}; }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
std::optional<Url> parse(std::string_view, const Url*) { return std::nullopt; }
bool parse_with_override(std::string_view, Url&, State) { return false; }
std::optional<std::string> parse_host(std::string_view, bool) { return std::nullopt; }
std::optional<std::uint16_t> default_port(std::string_view) { return std::nullopt; }
void percent_encode_append(std::string&, std::string_view, EncodeSet) {}
std::string percent_encode(std::string_view, EncodeSet) { return {}; }
std::string percent_decode(std::string_view) { return {}; }
std::string form_urlencode(std::string_view) { return {}; }
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>&) { return {}; }
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view) { return {}; }

}  // namespace norvo::url
