#include "core/urlpattern/pattern_string.h"

#include "core/text/utf.h"

namespace norvo::urlpattern {

namespace {

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // URL Pattern standard #tokenize
  std::optional<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (code_point_ == '*') {
        add_default_position_and_length(TokenType::asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_default_position_and_length(TokenType::other_modifier);
        continue;
      }
      if (code_point_ == '\\') {
        if (index_ + 1 == input_.size()) {
          if (!tokenizing_error(next_index_, index_)) return std::nullopt;
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next();
        add_default_length(TokenType::escaped_char, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_default_position_and_length(TokenType::open);
        continue;
      }
      if (code_point_ == '}') {
        add_default_position_and_length(TokenType::close);
        continue;
      }
      if (code_point_ == ':') {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_get_next(name_position);
          // Names beyond ASCII would need the Unicode identifier tables; refuse them.
          if (code_point_ >= 0x80) return std::nullopt;
          if (!is_ascii_name_code_point(code_point_, name_position == name_start)) break;
          name_position = next_index_;
        }
        if (name_position <= name_start) {
          if (!tokenizing_error(name_start, index_)) return std::nullopt;
          continue;
        }
        add_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        if (!regexp()) return std::nullopt;
        continue;
      }
      add_default_position_and_length(TokenType::character);
    }
    add_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  // The "(" branch of the tokenizer. Returns false on a strict tokenizing error.
  bool regexp() {
    int depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      seek_and_get_next(position);
      if (code_point_ >= 0x80 || (position == start && code_point_ == '?')) {
        return tokenizing_error(start, index_);
      }
      if (code_point_ == '\\') {
        if (position + 1 == input_.size()) return tokenizing_error(start, index_);
        get_next();
        if (code_point_ >= 0x80) return tokenizing_error(start, index_);
        position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (position + 1 == input_.size()) return tokenizing_error(start, index_);
        const std::size_t temporary_position = next_index_;
        get_next();
        // Only non-capturing "(?" groups may nest.
        if (code_point_ != '?') return tokenizing_error(start, index_);
        next_index_ = temporary_position;
      }
      position = next_index_;
    }
    if (depth != 0) return tokenizing_error(start, index_);
    const std::size_t length = position - start - 1;
    if (length == 0) return tokenizing_error(start, index_);
    add(TokenType::regexp, position, start, length);
    return true;
  }

  void get_next() { code_point_ = text::next_code_point(input_, next_index_); }
  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default_position_and_length(TokenType type) {
    add_default_length(type, next_index_, index_);
  }
  // URL Pattern standard #process-a-tokenizing-error
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict) return false;
    add_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

// URL Pattern standard #escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::zero_or_more: return "*";
    case Modifier::optional: return "?";
    case Modifier::one_or_more: return "+";
    case Modifier::none: break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, EncodingCallback encode)
      : tokens_(std::move(tokens)), encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)), options_(options) {}

  // URL Pattern standard #parse-a-pattern-string (steps 3 and 4)
  std::optional<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      // <prefix char><name><regexp or wildcard><modifier>
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix;
        if (char_token) prefix = char_token->value;
        if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options_.prefix)) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (!maybe_add_part_from_pending_fixed_value()) return std::nullopt;
        const Token* modifier_token = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier_token)) return std::nullopt;
        continue;
      }
      const Token* fixed_token = char_token ? char_token : try_consume(TokenType::escaped_char);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      // {<prefix text><name><regexp or wildcard><suffix text>}<modifier>
      if (try_consume(TokenType::open)) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (!try_consume(TokenType::close)) return std::nullopt;
        const Token* modifier_token = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token)) {
          return std::nullopt;
        }
        continue;
      }
      if (!maybe_add_part_from_pending_fixed_value()) return std::nullopt;
      if (!try_consume(TokenType::end)) return std::nullopt;
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token ? token : try_consume(TokenType::asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (!name_token && !token) token = try_consume(TokenType::asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (!token) token = try_consume(TokenType::escaped_char);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  // URL Pattern standard #maybe-add-a-part-from-the-pending-fixed-value
  bool maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return true;
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return false;
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::fixed_text, Modifier::none, std::move(*encoded), {}, {}, {}});
    return true;
  }

  // URL Pattern standard #add-a-part
  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::optional;
      else if (modifier_token->value == "*") modifier = Modifier::zero_or_more;
      else if (modifier_token->value == "+") modifier = Modifier::one_or_more;
    }
    // A plain "{text}" group joins the surrounding fixed text.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      pending_fixed_value_ += prefix;
      return true;
    }
    if (!maybe_add_part_from_pending_fixed_value()) return false;
    if (!name_token && !regexp_or_wildcard) {
      // "{text}?": fixed text with a modifier. The grammar leaves no room for a suffix here.
      if (prefix.empty()) return true;
      auto encoded = encode_(prefix);
      if (!encoded) return false;
      parts_.push_back(Part{PartType::fixed_text, modifier, std::move(*encoded), {}, {}, {}});
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::asterisk) regexp_value = full_wildcard_regexp;
    else regexp_value = regexp_or_wildcard->value;

    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& part : parts_) {
      if (part.name == name) return false;
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return false;
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return false;
    parts_.push_back(Part{type, modifier, std::move(regexp_value), std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return true;
  }

  std::vector<Token> tokens_;
  EncodingCallback encode_;
  std::string segment_wildcard_;
  Options options_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

}  // namespace

bool is_ascii_name_code_point(char32_t c, bool first) {
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  return !first && is_ascii_digit(c);
}

std::optional<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

std::string segment_wildcard_regexp(const Options& options) {
  std::string result = "[^";
  if (options.delimiter != '\0') result += escape_regexp_string(std::string_view(&options.delimiter, 1));
  result += "]+?";
  return result;
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::optional<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                                      EncodingCallback encode) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return std::nullopt;
  return PatternParser(std::move(*tokens), options, encode).run();
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += '{';
      result += escape_pattern_string(part.value);
      result += '}';
      result += modifier_string(part.modifier);
      continue;
    }
    const bool custom_name = !part.name.empty() && !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    const bool prefix_is_option = part.prefix.size() == 1 && part.prefix[0] == options.prefix;
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_option);
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        // The next text would otherwise read as part of this name.
        needs_grouping = !next->value.empty() &&
                         is_ascii_name_code_point(static_cast<unsigned char>(next->value[0]), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(static_cast<unsigned char>(next->name[0]));
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
        !previous->value.empty() && options.prefix != '\0' && previous->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ':';
      result += part.name;
    }
    if (part.type == PartType::regexp) {
      result += '(';
      result += part.value;
      result += ')';
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += '(';
      result += segment_wildcard_regexp(options);
      result += ')';
    } else if (part.type == PartType::full_wildcard) {
      if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result += '(';
        result += full_wildcard_regexp;
        result += ')';
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_ascii_name_code_point(static_cast<unsigned char>(part.suffix[0]), false)) {
      result += '\\';
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace norvo::urlpattern
