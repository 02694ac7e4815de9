// Pattern strings of URL Pattern: tokenizing, parsing into a part list, and turning a part
// list back into its normalised pattern string.
// URL Pattern standard #pattern-strings
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvo::urlpattern {

enum class TokenType : std::uint8_t {
  open,            // {
  close,           // }
  regexp,          // (...)
  name,            // :name
  character,       // any other code point ("char")
  escaped_char,    // \x
  other_modifier,  // ? or +
  asterisk,        // *
  end,
  invalid_char,
};

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // byte offset of the token's first code point in the input
  std::string_view value;  // view into the tokenized input
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

// URL Pattern standard #tokenize
// nullopt on a tokenizing error under the strict policy, and under either policy when a group
// name would need Unicode identifier tables (a non-ASCII code point right after ":" or inside
// a name): such names are outside what this implementation accepts.
// The returned tokens view `input`, which must outlive them.
std::optional<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  Modifier modifier = Modifier::none;
  std::string value;  // fixed text (encoded), or a custom regexp's source
  std::string name;
  std::string prefix;  // encoded
  std::string suffix;  // encoded
};

// Delimiter and prefix code points; '\0' stands for the empty string.
struct Options {
  char delimiter = '\0';
  char prefix = '\0';
};
inline constexpr Options default_options{};
inline constexpr Options hostname_options{'.', '\0'};
inline constexpr Options pathname_options{'/', '/'};

// Validates and encodes a piece of fixed text; nullopt rejects the pattern.
using EncodingCallback = std::optional<std::string> (*)(std::string_view);

// URL Pattern standard #parse-a-pattern-string
// nullopt when the pattern is not well formed or the encoding callback rejects a piece.
std::optional<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                                      EncodingCallback encode);

// URL Pattern standard #generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// URL Pattern standard #generate-a-segment-wildcard-regexp
std::string segment_wildcard_regexp(const Options& options);
inline constexpr std::string_view full_wildcard_regexp = ".*";

// URL Pattern standard #escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

// URL Pattern standard #is-a-valid-name-code-point, for ASCII code points.
bool is_ascii_name_code_point(char32_t c, bool first);

}  // namespace norvo::urlpattern
