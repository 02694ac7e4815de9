#include "core/urlpattern/urlpattern.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/text/utf.h"
#include "core/urlpattern/matcher.h"
#include "core/urlpattern/pattern_string.h"

namespace norvo::urlpattern {

namespace {

// Components in URL order; the index into an Init.
enum Component : std::size_t { protocol, username, password, hostname, port, pathname, search, hash };
constexpr std::size_t component_count = 8;

// URL Pattern standard #dictdef-urlpatterninit, without baseURL.
using Init = std::array<std::optional<std::string>, component_count>;

constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_special_scheme(std::string_view scheme) {
  for (const auto s : special_schemes) {
    if (s == scheme) return true;
  }
  return false;
}

std::string_view default_port_string(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// URL Pattern standard #create-a-dummy-url ("https://dummy.invalid/", built directly)
url::Url dummy_url() {
  url::Url u;
  u.scheme = "https";
  u.host = "dummy.invalid";
  u.path.push_back('/');
  return u;
}

// Encoding callbacks: URL Pattern standard #canon-encoding-callbacks

std::optional<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return std::nullopt;
  return std::move(parsed->scheme);
}

std::optional<std::string> canonicalize_userinfo(std::string_view value) {
  // The username and password setters percent-encode with the userinfo set.
  return url::percent_encode(value, url::EncodeSet::userinfo);
}

std::optional<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  const auto u = url::parse_with_override(value, dummy_url(), url::State::hostname);
  if (!u) return std::nullopt;
  return u->host.value_or(std::string());
}

std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return std::nullopt;
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

std::optional<std::string> canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string();
  // A scheme-less record: the https dummy would turn an explicit "443" into no port at all, so
  // "http://host:443" would match port 80. The protocol's own default port is already dropped
  // before compiling.
  const auto u = url::parse_with_override(value, url::Url{}, url::State::port);
  if (!u) return std::nullopt;
  return u->port ? std::to_string(*u->port) : std::string();
}

std::optional<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A leading "/-" keeps the parser from adding its own slash or eating a leading dot segment.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  url::Url base = dummy_url();
  base.path.clear();
  // The path states never fail.
  auto u = url::parse_with_override(modified, std::move(base), url::State::path_start);
  std::string result = u ? std::move(u->path) : std::string();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url base = dummy_url();
  base.path.clear();
  base.has_opaque_path = true;
  auto u = url::parse_with_override(value, std::move(base), url::State::opaque_path);
  if (!u) return std::nullopt;
  return std::move(u->path);
}

std::optional<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url base = dummy_url();
  base.query = std::string();
  // The query state never fails.
  const auto u = url::parse_with_override(value, std::move(base), url::State::query);
  return u ? u->query.value_or(std::string()) : std::string();
}

std::optional<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url base = dummy_url();
  base.fragment = std::string();
  // The fragment state never fails.
  const auto u = url::parse_with_override(value, std::move(base), url::State::fragment);
  return u ? u->fragment.value_or(std::string()) : std::string();
}

struct CompiledComponent {
  std::string pattern;
  Matcher matcher;
};

}  // namespace

struct UrlPattern::Impl {
  CompiledComponent protocol;
  CompiledComponent username;
  CompiledComponent password;
  CompiledComponent hostname;
  CompiledComponent port;
  CompiledComponent pathname;
  CompiledComponent search;
  CompiledComponent hash;
};

namespace {

// URL Pattern standard #compile-a-component
std::optional<CompiledComponent> compile_component(std::string_view input, EncodingCallback encode,
                                                   const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::nullopt;
  auto matcher = Matcher::compile(*parts, options);
  if (!matcher) return std::nullopt;
  return CompiledComponent{generate_pattern_string(*parts, options), std::move(*matcher)};
}

// URL Pattern standard #protocol-component-matches-a-special-scheme
bool matches_special_scheme(const Matcher& protocol) {
  for (const auto scheme : special_schemes) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

// URL Pattern standard #constructor-string-parser
class ConstructorStringParser {
 public:
  enum class State : std::uint8_t {
    init, protocol, authority, username, password, hostname, port, pathname, search, hash, done
  };

  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // URL Pattern standard #parse-a-constructor-string
  std::optional<Init> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      // 2.2: end of input.
      if (tokens_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          // No protocol: a relative pattern, starting at the pathname, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          // No "@": the authority is all host.
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // 2.3 and 2.4: component boundaries never fall inside "{...}".
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      // 2.5
      switch (state_) {
        case State::init:
          if (is_non_special_char(token_index_, ":")) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_non_special_char(token_index_, ":")) {
            if (!compute_protocol_matches_special_scheme()) return std::nullopt;
            State next = State::pathname;
            std::size_t skip = 1;
            if (is_non_special_char(token_index_ + 1, "/") && is_non_special_char(token_index_ + 2, "/")) {
              next = State::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          if (is_non_special_char(token_index_, "@")) {
            rewind_and_set_state(State::username);
          } else if (is_non_special_char(token_index_, "/") || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_non_special_char(token_index_, ":")) {
            change_state(State::password, 1);
          } else if (is_non_special_char(token_index_, "@")) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_non_special_char(token_index_, "@")) change_state(State::hostname, 1);
          break;
        case State::hostname:
          if (is_non_special_char(token_index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_char(token_index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
            change_state(State::port, 1);
          } else if (is_non_special_char(token_index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::port:
          if (is_non_special_char(token_index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::pathname:
          if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::search:
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A host without a port means the default port, not any port.
    if (result_[hostname] && !result_[port]) result_[port] = std::string();
    return std::move(result_);
  }

 private:
  static std::optional<Component> component_of(State state) {
    switch (state) {
      case State::protocol: return protocol;
      case State::username: return username;
      case State::password: return password;
      case State::hostname: return hostname;
      case State::port: return port;
      case State::pathname: return pathname;
      case State::search: return search;
      case State::hash: return hash;
      default: return std::nullopt;
    }
  }

  // URL Pattern standard #change-state
  void change_state(State new_state, std::size_t skip) {
    if (const auto component = component_of(state_)) result_[*component] = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      const bool before_host = state_ == State::protocol || state_ == State::authority ||
                               state_ == State::username || state_ == State::password;
      const bool through_port = before_host || state_ == State::hostname || state_ == State::port;
      if (before_host &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result_[hostname]) {
        result_[hostname] = std::string();
      }
      if (through_port && (new_state == State::search || new_state == State::hash) && !result_[pathname]) {
        result_[pathname] = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((through_port || state_ == State::pathname) && new_state == State::hash && !result_[search]) {
        result_[search] = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // URL Pattern standard #is-a-non-special-pattern-char
  bool is_non_special_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }

  // URL Pattern standard #is-a-search-prefix
  bool is_search_prefix() const {
    if (is_non_special_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    // A "?" right after a group is its modifier, not the start of the search.
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp && previous != TokenType::close &&
           previous != TokenType::asterisk;
  }

  bool is_hash_prefix() const { return is_non_special_char(token_index_, "#"); }

  // URL Pattern standard #make-a-component-string
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  // URL Pattern standard #compute-protocol-matches-a-special-scheme-flag
  bool compute_protocol_matches_special_scheme() {
    const auto component = compile_component(make_component_string(), canonicalize_protocol, default_options);
    if (!component) return false;
    if (matches_special_scheme(component->matcher)) protocol_matches_special_scheme_ = true;
    return true;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  Init result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  long ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

// URL Pattern standard #is-an-absolute-pathname (type "pattern")
bool is_absolute_pathname_pattern(std::string_view input) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// URL Pattern standard #process-a-urlpatterninit, for type "pattern".
std::optional<Init> process_init(const Init& init, const std::optional<std::string>& base_url) {
  Init result;
  std::optional<url::Url> base;
  if (base_url) {
    base = url::parse(*base_url);
    if (!base) return std::nullopt;
    // Components are inherited only up to the first one the pattern names itself.
    const auto names_none_of = [&init](std::initializer_list<Component> components) {
      for (const Component c : components) {
        if (init[c]) return false;
      }
      return true;
    };
    if (!init[protocol]) result[protocol] = escape_pattern_string(base->scheme);
    if (names_none_of({protocol, hostname})) {
      result[hostname] = escape_pattern_string(base->host.value_or(std::string()));
    }
    if (names_none_of({protocol, hostname, port})) {
      result[port] = base->port ? std::to_string(*base->port) : std::string();
    }
    if (names_none_of({protocol, hostname, port, pathname})) {
      result[pathname] = escape_pattern_string(base->path);
    }
    if (names_none_of({protocol, hostname, port, pathname, search})) {
      result[search] = escape_pattern_string(base->query.value_or(std::string()));
    }
    if (names_none_of({protocol, hostname, port, pathname, search, hash})) {
      result[hash] = escape_pattern_string(base->fragment.value_or(std::string()));
    }
  }
  if (init[protocol]) {
    std::string value = *init[protocol];
    if (!value.empty() && value.back() == ':') value.pop_back();
    result[protocol] = std::move(value);
  }
  for (const Component c : {username, password, hostname, port}) {
    if (init[c]) result[c] = init[c];
  }
  if (init[pathname]) {
    std::string value = *init[pathname];
    if (base && !base->has_opaque_path && !is_absolute_pathname_pattern(value)) {
      // Relative to the base's directory.
      const std::string base_path = escape_pattern_string(base->path);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) value = base_path.substr(0, slash + 1) + value;
    }
    result[pathname] = std::move(value);
  }
  if (init[search]) {
    std::string_view value = *init[search];
    if (!value.empty() && value.front() == '?') value.remove_prefix(1);
    result[search] = std::string(value);
  }
  if (init[hash]) {
    std::string_view value = *init[hash];
    if (!value.empty() && value.front() == '#') value.remove_prefix(1);
    result[hash] = std::string(value);
  }
  return result;
}

// URL Pattern standard #hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// URL Pattern standard #url-pattern-create, for a constructor string.
std::optional<UrlPattern> create(std::string_view input, const std::optional<std::string>& base_url) {
  // The standard's algorithms receive scalar value strings: ill-formed UTF-8 reads as U+FFFD.
  const std::string pattern = text::to_valid_utf8(input);
  auto tokens = tokenize(pattern, TokenizePolicy::lenient);
  if (!tokens) return std::nullopt;
  auto init = ConstructorStringParser(pattern, std::move(*tokens)).run();
  if (!init) return std::nullopt;
  if (!base_url && !(*init)[protocol]) return std::nullopt;  // relative, with nothing to resolve against

  auto processed = process_init(*init, base_url);
  if (!processed) return std::nullopt;
  Init& p = *processed;
  for (auto& component : p) {
    if (!component) component = "*";
  }
  if (is_special_scheme(*p[protocol]) && *p[port] == default_port_string(*p[protocol])) p[port] = "";

  auto protocol_c = compile_component(*p[protocol], canonicalize_protocol, default_options);
  if (!protocol_c) return std::nullopt;
  auto username_c = compile_component(*p[username], canonicalize_userinfo, default_options);
  if (!username_c) return std::nullopt;
  auto password_c = compile_component(*p[password], canonicalize_userinfo, default_options);
  if (!password_c) return std::nullopt;
  auto hostname_c = compile_component(
      *p[hostname], hostname_pattern_is_ipv6(*p[hostname]) ? canonicalize_ipv6_hostname : canonicalize_hostname,
      hostname_options);
  if (!hostname_c) return std::nullopt;
  auto port_c = compile_component(*p[port], canonicalize_port, default_options);
  if (!port_c) return std::nullopt;
  auto pathname_c = matches_special_scheme(protocol_c->matcher)
                        ? compile_component(*p[pathname], canonicalize_pathname, pathname_options)
                        : compile_component(*p[pathname], canonicalize_opaque_pathname, default_options);
  if (!pathname_c) return std::nullopt;
  auto search_c = compile_component(*p[search], canonicalize_search, default_options);
  if (!search_c) return std::nullopt;
  auto hash_c = compile_component(*p[hash], canonicalize_hash, default_options);
  if (!hash_c) return std::nullopt;

  auto impl = std::make_unique<UrlPattern::Impl>(UrlPattern::Impl{
      std::move(*protocol_c), std::move(*username_c), std::move(*password_c), std::move(*hostname_c),
      std::move(*port_c), std::move(*pathname_c), std::move(*search_c), std::move(*hash_c)});
  return UrlPattern(std::move(impl));
}

}  // namespace

std::optional<UrlPattern> parse(std::string_view pattern, std::string_view base_url) {
  if (base_url.empty()) return create(pattern, std::nullopt);
  return create(pattern, text::to_valid_utf8(base_url));
}

std::optional<UrlPattern> parse_with_base(std::string_view pattern, std::string_view base_url) {
  return create(pattern, text::to_valid_utf8(base_url));
}

// URL Pattern standard #url-pattern-match, for a parsed URL.
bool UrlPattern::test(const url::Url& input) const {
  if (!impl_) return false;
  const Impl& p = *impl_;
  return p.protocol.matcher.matches(input.scheme) && p.username.matcher.matches(input.username) &&
         p.password.matcher.matches(input.password) &&
         p.hostname.matcher.matches(input.host ? std::string_view(*input.host) : std::string_view()) &&
         p.port.matcher.matches(input.port ? std::to_string(*input.port) : std::string()) &&
         p.pathname.matcher.matches(input.path) &&
         p.search.matcher.matches(input.query ? std::string_view(*input.query) : std::string_view()) &&
         p.hash.matcher.matches(input.fragment ? std::string_view(*input.fragment) : std::string_view());
}

namespace {
const std::string empty_string;
}

const std::string& UrlPattern::protocol() const { return impl_ ? impl_->protocol.pattern : empty_string; }
const std::string& UrlPattern::username() const { return impl_ ? impl_->username.pattern : empty_string; }
const std::string& UrlPattern::password() const { return impl_ ? impl_->password.pattern : empty_string; }
const std::string& UrlPattern::hostname() const { return impl_ ? impl_->hostname.pattern : empty_string; }
const std::string& UrlPattern::port() const { return impl_ ? impl_->port.pattern : empty_string; }
const std::string& UrlPattern::pathname() const { return impl_ ? impl_->pathname.pattern : empty_string; }
const std::string& UrlPattern::search() const { return impl_ ? impl_->search.pattern : empty_string; }
const std::string& UrlPattern::hash() const { return impl_ ? impl_->hash.pattern : empty_string; }

UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::~UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::UrlPattern(const UrlPattern& other)
    : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
UrlPattern& UrlPattern::operator=(const UrlPattern& other) {
  if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
  return *this;
}

}  // namespace norvo::urlpattern
