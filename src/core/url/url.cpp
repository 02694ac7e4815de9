// The URL record, the basic URL parser and the URL serialiser.
// URL standard #url-parsing
#include "core/url/url.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/text/utf.h"
#include "core/url/internal.h"
#include "core/url/scan.h"

namespace norvo::url {

using namespace detail;
using namespace std::string_view_literals;

std::string_view to_string(State state) {
  switch (state) {
    case State::scheme_start: return "scheme start state";
    case State::scheme: return "scheme state";
    case State::no_scheme: return "no scheme state";
    case State::special_relative_or_authority: return "special relative or authority state";
    case State::path_or_authority: return "path or authority state";
    case State::relative: return "relative state";
    case State::relative_slash: return "relative slash state";
    case State::special_authority_slashes: return "special authority slashes state";
    case State::special_authority_ignore_slashes: return "special authority ignore slashes state";
    case State::authority: return "authority state";
    case State::host: return "host state";
    case State::hostname: return "hostname state";
    case State::port: return "port state";
    case State::file: return "file state";
    case State::file_slash: return "file slash state";
    case State::file_host: return "file host state";
    case State::path_start: return "path start state";
    case State::path: return "path state";
    case State::opaque_path: return "opaque path state";
    case State::query: return "query state";
    case State::fragment: return "fragment state";
  }
  return "unknown state";
}

namespace {

// URL standard #special-scheme
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Code points the scheme state keeps after the first letter.
bool is_scheme_code_point(char c) { return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.'; }

// URL standard #windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// URL standard #start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// URL standard #single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
// URL standard #double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  auto is_dot_at = [&](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      i += 1;
      return true;
    }
    if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      i += 3;
      return true;
    }
    return false;
  };
  if (s.size() < 2 || s.size() > 6) return false;
  std::size_t i = 0;
  return is_dot_at(i) && is_dot_at(i) && i == s.size();
}

// The path is held serialised ("/a/b"); these give the list view the standard works with.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}
bool path_has_one_segment(std::string_view path) {
  return !path.empty() && path.find('/', 1) == std::string_view::npos;
}

// URL standard #shorten-a-urls-path
void shorten_path(Url& url) {
  // 1. Opaque paths are never shortened (the callers never ask).
  // 2. A lone drive letter of a file URL stays.
  if (url.scheme == "file"sv && path_has_one_segment(url.path) &&
      is_normalized_windows_drive_letter(first_segment(url.path))) {
    return;
  }
  // 3. Remove the last segment, if any.
  const std::size_t last = url.path.rfind('/');
  if (last != std::string::npos) url.path.resize(last);
}

constexpr int eof_code_point = -1;

// The bytes that end a run in the states that take runs of code points at once, as tables
// (indexed [special] or [special][has_override] where the state's rule depends on them).
using ByteSet = std::array<bool, 256>;
constexpr ByteSet byte_set(std::string_view bytes, bool complement = false) {
  ByteSet set{};
  for (bool& member : set) member = complement;
  for (char c : bytes) set[static_cast<unsigned char>(c)] = !complement;
  return set;
}
constexpr ByteSet scheme_run_end = byte_set(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.", /*complement=*/true);
constexpr ByteSet authority_run_end[2] = {byte_set("@/?#"), byte_set("@/?#\\")};
constexpr ByteSet host_run_end[2] = {byte_set(":/?#[]"), byte_set(":/?#[]\\")};
constexpr ByteSet segment_run_end[2][2] = {{byte_set("/?#"), byte_set("/")}, {byte_set("/?#\\"), byte_set("/\\")}};
constexpr ByteSet path_run_end[2] = {byte_set("?#"), byte_set("")};
constexpr ByteSet opaque_path_run_end = byte_set("?#");
constexpr ByteSet query_run_end[2] = {byte_set("#"), byte_set("")};

// Leading and trailing C0 controls and spaces removed.
std::string_view trim_controls_and_spaces(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  return input;
}

// Input the basic parser runs on: tabs and newlines removed, ill-formed UTF-8 repaired.
// Holds a copy only when the input needed changes.
class CleanInput {
 public:
  explicit CleanInput(std::string_view input) {
    // One pass finds what needs work: tabs and newlines to remove, non-ASCII bytes to check.
    // (Bitwise operators, not short-circuit ones, so that the compiler can vectorise it.)
    // (Byte-wide accumulators, so that each vector step takes as many bytes as it can hold.)
    std::uint8_t tab_or_newline = 0;
    std::uint8_t all_bits = 0;
    for (char c : input) {
      tab_or_newline |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(c == '\t') |
                                                  static_cast<std::uint8_t>(c == '\n') |
                                                  static_cast<std::uint8_t>(c == '\r'));
      all_bits |= static_cast<std::uint8_t>(c);
    }
    const bool has_tab_or_newline = tab_or_newline != 0;
    const bool has_non_ascii = (all_bits & 0x80) != 0;
    if (has_tab_or_newline) {
      owned_.reserve(input.size());
      for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') owned_.push_back(c);
      }
      view_ = owned_;
    } else {
      view_ = input;
    }
    // Fast path: ASCII is well-formed UTF-8. Other input is checked and copied only when it
    // has to be repaired.
    if (has_non_ascii && !text::is_valid_utf8(view_)) {
      owned_ = text::to_valid_utf8(view_);
      view_ = owned_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

enum class FastParse : std::uint8_t { parsed, failed, not_handled };

// Up to 8 bytes as the word memcpy would read from them (the rest zero).
constexpr std::uint64_t word_of(std::string_view bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
    word |= byte << (std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i));
  }
  return word;
}

// A special scheme other than "file", with its default port.
struct WebScheme {
  std::string_view name;
  std::uint16_t default_port;
};

// The special scheme other than "file" that starts the input, in any case, followed by ":";
// nullptr when the input starts otherwise.
const WebScheme* leading_web_scheme(std::string_view input) {
  static constexpr WebScheme ws{"ws", 80}, wss{"wss", 443}, ftp{"ftp", 21}, http{"http", 80}, https{"https", 443};
  // "https://" and "http://" first, each compared as one 8-byte word. Bit 0x20 set in the
  // letters' places makes an upper-case letter lower-case and no other byte a lower-case letter,
  // so the words are equal exactly when the input starts with the scheme in any case.
  if (input.size() >= 8) {
    constexpr std::uint64_t five_letters = word_of("\x20\x20\x20\x20\x20");
    constexpr std::uint64_t four_letters = word_of("\x20\x20\x20\x20");
    constexpr std::uint64_t seven_bytes = word_of("\xff\xff\xff\xff\xff\xff\xff");
    std::uint64_t word;
    std::memcpy(&word, input.data(), 8);
    if ((word | five_letters) == word_of("https://")) return &https;
    if (((word | four_letters) & seven_bytes) == word_of("http://")) return &http;
  }
  constexpr std::size_t longest = 5;
  char lower[longest];
  std::size_t length = 0;
  for (; length < input.size() && input[length] != ':'; ++length) {
    if (length == longest || !is_ascii_alpha(input[length])) return nullptr;
    lower[length] = static_cast<char>(input[length] | 0x20);
  }
  if (length == input.size()) return nullptr;
  const std::string_view scheme(lower, length);
  switch (length) {
    case 2:
      return scheme == "ws"sv ? &ws : nullptr;
    case 3:
      return scheme == "wss"sv ? &wss : scheme == "ftp"sv ? &ftp : nullptr;
    case 4:
      return scheme == "http"sv ? &http : nullptr;
    case 5:
      return scheme == "https"sv ? &https : nullptr;
    default:
      return nullptr;
  }
}

// The parts after the authority, and the percent-encode set of each in a special URL.
enum Part : std::uint8_t { path_part, query_part, fragment_part };
constexpr EncodeSet part_encode_set[] = {EncodeSet::path, EncodeSet::special_query, EncodeSet::fragment};

// Where the path, the query and the fragment lie in the input, and which need percent-encoding.
struct PathQueryFragment {
  static constexpr std::size_t none = std::string_view::npos;
  std::size_t path_end = none;
  std::size_t query_begin = none;
  std::size_t query_end = none;
  std::size_t fragment_begin = none;
  bool needs_encoding[3] = {};  // by Part
};

// Path start, path, query and fragment states of a special URL, from `pos` (where the authority
// ends) to the end of the input, 16 bytes at a time: only the bytes classify_rest_block marks
// get a look. Those that the part's percent-encode set holds are encoded later, unless they are
// a tab or newline (removed by the cleaning step) or part of ill-formed UTF-8 (repaired by it):
// those, "\" and dot segments in the path leave the input to the states (false). The input's
// UTF-8 is checked once, at its first non-ASCII byte.
bool find_path_query_fragment(std::string_view input, std::size_t pos, PathQueryFragment& parts) {
  Part part = path_part;
  bool utf8_checked = false;
  auto encodable = [&](char c) {
    if (c == '\t' || c == '\n' || c == '\r') return false;
    if (static_cast<unsigned char>(c) >= 0x80 && !utf8_checked) {
      if (!text::is_valid_utf8(input)) return false;
      utf8_checked = true;
    }
    return true;
  };
  // The byte at `at` ends the path or the query; false when it does not.
  auto ends_part = [&](std::size_t at, char c) {
    if (c == '?' && part == path_part) {
      parts.path_end = at;
      parts.query_begin = at + 1;
      part = query_part;
    } else if (c == '#' && part != fragment_part) {
      (part == path_part ? parts.path_end : parts.query_end) = at;
      parts.fragment_begin = at + 1;
      part = fragment_part;
    } else {
      return false;
    }
    return true;
  };
  for (std::size_t block = pos; block < input.size(); block += block_size) {
    std::uint32_t notable = classify_at(input, block, classify_rest_block).notable;
    for (; notable != 0; notable &= notable - 1) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(notable));
      const char c = input[at];
      if (ends_part(at, c)) continue;
      if (part == path_part && (c == '.' || c == '%')) {
        // Marked only right after a "/": "." or "%2e" starts a dot segment.
        if (c == '.' || is_single_dot_segment(input.substr(at, 3))) return false;
        continue;
      }
      if (part == path_part && c == '\\') return false;
      if (!in_encode_set(part_encode_set[part], static_cast<unsigned char>(c))) continue;
      if (!encodable(c)) return false;
      parts.needs_encoding[part] = true;
    }
  }
  if (part == path_part) parts.path_end = input.size();
  if (part == query_part) parts.query_end = input.size();
  return true;
}

// Fast path of the basic parser, marked as such: an absolute URL of a special scheme other than
// "file", written "scheme://host[:port][/path][?query][#fragment]" with no credentials, no IPv6
// host, no backslash, no path segment that starts with "." or "%2e" (so no dot segment), and
// no tab or newline. It runs on the trimmed input before the cleaning step, which such an input
// does not need once its non-ASCII bytes are known to be well-formed UTF-8. Its parts are found
// directly instead of byte by byte through the states, with the record the states would give.
// Anything else is not_handled, with nothing in `url` but perhaps its host, for the states.
// (Out of line: inlined into its caller its loops came out slower on long addresses.)
[[gnu::noinline]] FastParse parse_plain_special(std::string_view input, Url& url) {
  const std::size_t size = input.size();
  // Scheme start and scheme states.
  const WebScheme* scheme = leading_web_scheme(input);
  if (!scheme) return FastParse::not_handled;
  std::size_t pos = scheme->name.size();
  // Special authority (ignore) slashes states: exactly "//", then the authority.
  if (size < pos + 4 || input[pos + 1] != '/' || input[pos + 2] != '/' || input[pos + 3] == '/' ||
      input[pos + 3] == '\\') {
    return FastParse::not_handled;
  }
  pos += 3;

  // Authority and host states, with the host parser; the host goes straight into the record.
  const LeadingHost leading = parse_leading_special_host(input, pos, url.host.emplace());
  if (leading.outcome == LeadingHost::not_handled) return FastParse::not_handled;
  pos += leading.length;

  // Port state: digits up to the end of the authority. Anything else may be credentials ("@"
  // further on) and is left to the states; so past here the authority holds no "@", and a
  // failed host or port fails the URL.
  std::optional<std::uint16_t> port;
  if (pos < size && input[pos] == ':') {
    ++pos;
    std::uint32_t value = 0;
    bool any_digit = false;
    for (; pos < size && is_ascii_digit(input[pos]); ++pos) {
      any_digit = true;
      value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(input[pos] - '0'), 65536);
    }
    if (pos < size && input[pos] != '/' && input[pos] != '?' && input[pos] != '#' && input[pos] != '\\') {
      return FastParse::not_handled;
    }
    if (any_digit) {
      if (value > 65535) return FastParse::failed;
      if (value != scheme->default_port) port = static_cast<std::uint16_t>(value);
    }
  }
  if (leading.outcome == LeadingHost::failed) return FastParse::failed;

  PathQueryFragment parts;
  if (!find_path_query_fragment(input, pos, parts)) return FastParse::not_handled;

  // Everything is known to succeed from here: fill in the record.
  auto assign = [&parts](std::string& out, std::string_view text, Part part) {
    if (!parts.needs_encoding[part]) {
      out.assign(text);
    } else {
      out.reserve(text.size() + 8);
      percent_encode_append(out, text, part_encode_set[part]);
    }
  };
  url.scheme.assign(scheme->name);
  url.port = port;
  const std::string_view path = input.substr(pos, parts.path_end - pos);
  if (path.empty()) {
    url.path.assign(1, '/');
  } else {
    assign(url.path, path, path_part);
  }
  if (parts.query_begin != PathQueryFragment::none) {
    assign(url.query.emplace(), input.substr(parts.query_begin, parts.query_end - parts.query_begin), query_part);
  }
  if (parts.fragment_begin != PathQueryFragment::none) {
    assign(url.fragment.emplace(), input.substr(parts.fragment_begin), fragment_part);
  }
  return FastParse::parsed;
}

// URL standard #concept-basic-url-parser, steps 4 and on, over the cleaned input. Kept out of
// line, so that the common addresses that take the fast path do not pay for setting up its frame.
[[gnu::noinline]] bool run_states(std::string_view input, const Url* base, Url& url,
                                  std::optional<State> state_override) {
  const auto size = static_cast<std::ptrdiff_t>(input.size());

  // 4-6. State, buffer and flags.
  State state = state_override.value_or(State::scheme_start);
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const bool has_override = state_override.has_value();
  // Whether url's scheme is special; kept in step with every change of the scheme.
  bool special = is_special_scheme(url.scheme);

  // Fast path: the states that copy ordinary code points one at a time take a whole run of
  // them at once. run_end gives the end of the run that starts at `from`: the first byte in
  // `stop`, or the end of the input.
  auto run_end = [&](std::ptrdiff_t from, const ByteSet& stop) {
    std::ptrdiff_t end = from;
    while (end < size && !stop[static_cast<unsigned char>(input[static_cast<std::size_t>(end)])]) ++end;
    return end;
  };
  auto run = [&](std::ptrdiff_t from, std::ptrdiff_t end) {
    return input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from));
  };
  // Fast path: in the authority and host states the buffer only ever holds one stretch of the
  // input, so there it is kept as a view of the input (`slice`) instead of a copy.
  std::string_view slice;
  // Fast path: path segments are encoded straight into url.path, after their "/"; step 1 of the
  // path state reads the segment there and takes it out again when it is "." or "..".
  // segment_start is the position of the open segment's "/" (npos: no segment open).
  std::size_t segment_start = std::string::npos;
  auto extend_slice = [&](std::ptrdiff_t from, std::ptrdiff_t end) {
    const auto begin = slice.empty() ? static_cast<std::size_t>(from) : static_cast<std::size_t>(slice.data() - input.data());
    slice = input.substr(begin, static_cast<std::size_t>(end) - begin);
  };

  // 7-8. Walk the input one code point (here: byte) at a time; past the end is EOF.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                                 : eof_code_point;
    auto remaining = [&]() -> std::string_view {
      return pointer + 1 < size ? input.substr(static_cast<std::size_t>(pointer + 1)) : std::string_view();
    };

    switch (state) {
      case State::scheme_start:
        if (c != eof_code_point && is_ascii_alpha(static_cast<char>(c))) {
          // 1. Start of a scheme.
          buffer.push_back(to_ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else if (!has_override) {
          // 2. No scheme.
          state = State::no_scheme;
          --pointer;
        } else {
          // 3.
          return false;
        }
        break;

      case State::scheme:
        if (c != eof_code_point && is_scheme_code_point(static_cast<char>(c))) {
          // 1. (The whole run of scheme code points at once.)
          const std::ptrdiff_t end = run_end(pointer, scheme_run_end);
          for (char ch : run(pointer, end)) buffer.push_back(to_ascii_lower(ch));
          pointer = end - 1;
        } else if (c == ':') {
          // 2.1 A setter may not switch between special and non-special schemes, nor make a URL
          //     with credentials, a port or an empty host a file URL.
          if (has_override) {
            if (is_special_scheme(url.scheme) != is_special_scheme(buffer)) return true;
            if ((url.includes_credentials() || url.port) && buffer == "file"sv) return true;
            if (url.scheme == "file"sv && url.host && url.host->empty()) return true;
          }
          // 2.2
          url.scheme = std::move(buffer);
          special = is_special_scheme(url.scheme);
          buffer.clear();
          // 2.3
          if (has_override) {
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return true;
          }
          // 2.4-2.9
          if (url.scheme == "file"sv) {
            state = State::file;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state = State::path_or_authority;
            ++pointer;
          } else {
            url.path.clear();
            url.has_opaque_path = true;
            state = State::opaque_path;
          }
        } else if (!has_override) {
          // 3. Not a scheme after all: start over.
          buffer.clear();
          state = State::no_scheme;
          pointer = -1;
        } else {
          // 4.
          return false;
        }
        break;

      case State::no_scheme:
        // 1. Without a usable base, fail.
        if (!base || (base->has_opaque_path && c != '#')) return false;
        if (base->has_opaque_path && c == '#') {
          // 2. Only a fragment can be added to a URL with an opaque path.
          url.scheme = base->scheme;
          special = base->is_special();
          url.path = base->path;
          url.has_opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = State::fragment;
        } else if (base->scheme != "file"sv) {
          // 3.
          state = State::relative;
          --pointer;
        } else {
          // 4.
          state = State::file;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && !remaining().empty() && remaining().front() == '/') {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::relative:
        // 1-2. The base is not a file URL here.
        url.scheme = base->scheme;
        special = base->is_special();
        if (c == '/' || (special && c == '\\')) {
          // 3-4.
          state = State::relative_slash;
        } else {
          // 5. Take everything from the base up to the part the input replaces.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != eof_code_point) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          // 1.
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          // 2.
          state = State::authority;
        } else {
          // 3. Same authority as the base, new path.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && !remaining().empty() && remaining().front() == '/') {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::special_authority_ignore_slashes;
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          // 1. Everything so far was userinfo; a later "@" makes the earlier one part of it. (The
          //    "%40" the standard puts in front of the buffer goes where the buffer starts; the
          //    buffer is encoded in at most two runs, split at the first ":".)
          if (at_sign_seen) (password_token_seen ? url.password : url.username) += "%40";
          at_sign_seen = true;
          std::string_view userinfo = slice;
          if (!password_token_seen) {
            const std::size_t colon = userinfo.find(':');
            percent_encode_append(url.username, userinfo.substr(0, colon), EncodeSet::userinfo);
            password_token_seen = colon != std::string_view::npos;
            userinfo = password_token_seen ? userinfo.substr(colon + 1) : std::string_view();
          }
          percent_encode_append(url.password, userinfo, EncodeSet::userinfo);
          slice = {};
        } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // 2. End of the authority: an "@" with nothing after it fails; otherwise rewind and
          //    parse the host.
          if (at_sign_seen && slice.empty()) return false;
          pointer -= static_cast<std::ptrdiff_t>(slice.size()) + 1;
          slice = {};
          state = State::host;
        } else {
          // 3. (A run of ordinary code points at once.)
          const std::ptrdiff_t end = run_end(pointer, authority_run_end[special]);
          extend_slice(pointer, end);
          pointer = end - 1;
        }
        break;

      case State::host:
      case State::hostname:
        if (has_override && url.scheme == "file"sv) {
          // 1.
          --pointer;
          state = State::file_host;
        } else if (c == ':' && !inside_brackets) {
          // 2. A port follows.
          if (slice.empty()) return false;
          if (state_override == State::hostname) return false;
          auto host = parse_host(slice, !special);
          if (!host) return false;
          url.host = std::move(host);
          slice = {};
          state = State::port;
        } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // 3. End of the host.
          --pointer;
          if (special && slice.empty()) return false;
          if (has_override && slice.empty() && (url.includes_credentials() || url.port)) return false;
          auto host = parse_host(slice, !special);
          if (!host) return false;
          url.host = std::move(host);
          slice = {};
          state = State::path_start;
          if (has_override) return true;
        } else {
          // 4. Brackets of an IPv6 address protect their colons. (Code points up to the next one
          //    that matters are taken at once.)
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          const std::ptrdiff_t end = run_end(pointer + 1, host_run_end[special]);
          extend_slice(pointer, end);
          pointer = end - 1;
        }
        break;

      case State::port:
        if (c != eof_code_point && is_ascii_digit(static_cast<char>(c))) {
          // 1.
          buffer.push_back(static_cast<char>(c));
        } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   has_override) {
          // 2. The port ends here.
          if (!buffer.empty()) {
            // 2.1.1-2.1.2 At most 65535 (leading zeros allowed).
            std::size_t i = 0;
            while (i + 1 < buffer.size() && buffer[i] == '0') ++i;
            const std::string_view digits = std::string_view(buffer).substr(i);
            if (digits.size() > 5) return false;
            unsigned value = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (value > 65535) return false;
            // 2.1.3 The scheme's default port is not kept.
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
            buffer.clear();
            if (has_override) return true;
          }
          if (has_override) return false;
          state = State::path_start;
          --pointer;
        } else {
          // 3.
          return false;
        }
        break;

      case State::file:
        // 1-2.
        url.scheme = "file";
        special = true;
        url.host = std::string();
        if (c == '/' || c == '\\') {
          // 3.
          state = State::file_slash;
        } else if (base && base->scheme == "file"sv) {
          // 4. Relative to a file base.
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != eof_code_point) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer)))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::path;
            --pointer;
          }
        } else {
          // 5.
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          // 1.
          state = State::file_host;
        } else {
          // 2. Keep the base's host and, unless the input brings its own, its drive letter.
          if (base && base->scheme == "file"sv) {
            url.host = base->host;
            const std::string_view rest =
                pointer < size ? input.substr(static_cast<std::size_t>(pointer)) : std::string_view();
            const std::string_view base_first = first_segment(base->path);
            if (!starts_with_windows_drive_letter(rest) && !base->has_opaque_path &&
                is_normalized_windows_drive_letter(base_first)) {
              url.path.push_back('/');
              url.path += base_first;
            }
          }
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == eof_code_point || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!has_override && is_windows_drive_letter(buffer)) {
            // 1. "file://C|/": the drive letter is the path's start, not a host. The buffer is
            //    kept for the path state (which keeps its buffer in the path itself).
            segment_start = url.path.size();
            url.path.push_back('/');
            url.path += buffer;
            buffer.clear();
            state = State::path;
          } else if (buffer.empty()) {
            // 2. Empty host.
            url.host = std::string();
            if (has_override) return true;
            state = State::path_start;
          } else {
            // 3. A host; "localhost" means the empty host.
            auto host = parse_host(buffer, !special);
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url.host = std::move(host);
            if (has_override) return true;
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (special) {
          // 1.
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!has_override && c == '?') {
          // 2.
          url.query.emplace();
          state = State::query;
        } else if (!has_override && c == '#') {
          // 3.
          url.fragment.emplace();
          state = State::fragment;
        } else if (c != eof_code_point) {
          // 4.
          state = State::path;
          if (c != '/') --pointer;
        } else if (has_override && !url.host) {
          // 5.
          url.path.push_back('/');
        }
        break;

      case State::path:
        if (c == eof_code_point || c == '/' || (special && c == '\\') ||
            (!has_override && (c == '?' || c == '#'))) {
          // 1. A segment ends. (The buffer is the open segment at the end of url.path.)
          const bool slash = c == '/' || (special && c == '\\');
          const bool open = segment_start != std::string::npos;
          const std::string_view segment = open ? std::string_view(url.path).substr(segment_start + 1) : "";
          const bool double_dot = is_double_dot_segment(segment);
          const bool single_dot = !double_dot && is_single_dot_segment(segment);
          if (open && (double_dot || single_dot)) url.path.resize(segment_start);
          if (double_dot) {
            // 1.2 ".." removes the last segment; at the end it leaves an empty one.
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (single_dot) {
            // 1.3 "." at the end leaves an empty segment.
            if (!slash) url.path.push_back('/');
          } else if (!open) {
            // 1.4 An empty segment.
            url.path.push_back('/');
          } else if (segment_start == 0 && url.scheme == "file"sv && is_windows_drive_letter(segment)) {
            // 1.4 A drive letter at the start of a file path is normalised to "X:".
            url.path[2] = ':';
          }
          // 1.5-1.7
          segment_start = std::string::npos;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          // 2. Part of the segment. (The rest of the segment at once.)
          const std::ptrdiff_t end = run_end(pointer, segment_run_end[special][has_override]);
          if (segment_start == std::string::npos) {
            // The first segment makes room for the whole path at once.
            if (url.path.empty()) {
              url.path.reserve(static_cast<std::size_t>(run_end(pointer, path_run_end[has_override]) - pointer + 1));
            }
            segment_start = url.path.size();
            url.path.push_back('/');
          }
          percent_encode_append(url.path, run(pointer, end), EncodeSet::path);
          pointer = end - 1;
        }
        break;

      case State::opaque_path:
        if (c == '?' || c == '#' || c == eof_code_point) {
          // 1-2. The opaque path ends. Spaces at its end are dropped, so that it never ends
          //      with a bare space (which would not survive a round trip).
          while (!url.path.empty() && url.path.back() == ' ') url.path.pop_back();
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          // 3. Everything else is kept, C0 controls and non-ASCII percent-encoded. (A run at once.)
          const std::ptrdiff_t end = run_end(pointer, opaque_path_run_end);
          percent_encode_append(url.path, run(pointer, end), EncodeSet::c0_control);
          pointer = end - 1;
        }
        break;

      case State::query:
        // Each code point is encoded as it comes, which equals encoding the buffer at the end.
        if ((!has_override && c == '#') || c == eof_code_point) {
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          // (The rest of the query at once.)
          if (!url.query) url.query.emplace();
          const std::ptrdiff_t end = run_end(pointer, query_run_end[has_override]);
          percent_encode_append(*url.query, run(pointer, end), special ? EncodeSet::special_query : EncodeSet::query);
          pointer = end - 1;
        }
        break;

      case State::fragment:
        if (c != eof_code_point) {
          // (The rest of the input at once.)
          if (!url.fragment) url.fragment.emplace();
          percent_encode_append(*url.fragment, run(pointer, size), EncodeSet::fragment);
          pointer = size - 1;
        }
        break;
    }
    // After a run that leaves the pointer on EOF, the parser is done.
    if (pointer >= size) break;
  }
  return true;
}

// URL standard #concept-basic-url-parser
// Returns false on failure. With a state override, a plain "return" of the standard is true.
bool basic_parse(std::string_view raw_input, const Url* base, Url& url, std::optional<State> state_override) {
  // 1. Trim only when parsing a new record; such a record may take the fast path.
  if (!state_override) {
    raw_input = trim_controls_and_spaces(raw_input);
    const FastParse fast = parse_plain_special(raw_input, url);
    if (fast != FastParse::not_handled) return fast == FastParse::parsed;
    url.host.reset();
  }
  // 2-3. Clean the input.
  const CleanInput clean(raw_input);
  return run_states(clean.view(), base, url, state_override);
}

}  // namespace

std::optional<Url> detail::parse_by_states(std::string_view input, const Url* base) {
  std::optional<Url> url(std::in_place);
  const CleanInput clean(trim_controls_and_spaces(input));
  if (!run_states(clean.view(), base, *url, std::nullopt)) url.reset();
  return url;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

// URL standard #concept-url-serializer
std::string Url::href() const {
  std::string out;
  out.reserve(scheme.size() + (host ? host->size() : 0) + path.size() + (query ? query->size() + 1 : 0) +
              (fragment ? fragment->size() + 1 : 0) + 16);
  // 1.
  out += scheme;
  out.push_back(':');
  if (host) {
    // 2. The authority.
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  } else if (!has_opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // 3. "/." keeps a path that starts with an empty segment from reading as an authority.
    out += "/.";
  }
  // 4-6.
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

// URL standard #concept-url-origin
std::string Url::origin() const {
  if (scheme == "blob") {
    // The origin of the URL in the path, for http(s) only.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
    std::string out = scheme;
    out += "://";
    if (host) out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
    return out;
  }
  // file and everything else: an opaque origin.
  return "null";
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string()); }

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const { return path; }

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

// URL standard #concept-url-parser
std::optional<Url> parse(std::string_view input, const Url* base) {
  // The record is built in the returned object itself, never moved.
  std::optional<Url> url(std::in_place);
  if (!basic_parse(input, base, *url, std::nullopt)) url.reset();
  return url;
}

std::optional<Url> parse_with_override(std::string_view input, Url url, State state_override) {
  if (!basic_parse(input, nullptr, url, state_override)) return std::nullopt;
  return url;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace norvo::url
