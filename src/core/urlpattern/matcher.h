// The compiled form of one URL Pattern component. It accepts exactly the strings that the
// regular expression generated from the part list would match, anchored at both ends, but it is
// an automaton run in lock-step over the input (time linear in input x pattern, no backtracking),
// so untrusted input cannot make it blow up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/urlpattern/pattern_string.h"

namespace norvo::urlpattern {

class Matcher {
 public:
  // nullopt for a part list with a custom regexp group, which this matcher does not run.
  static std::optional<Matcher> compile(const std::vector<Part>& parts, const Options& options);

  bool matches(std::string_view input) const;

 private:
  enum class Kind : std::uint8_t {
    byte,       // one byte equal to `value`
    any,        // any one byte
    not_delim,  // any one byte other than `value`
    split,      // epsilon to `next` and to `alt`
    accept,
  };
  struct Node {
    Kind kind;
    char value;
    std::uint32_t next;
    std::uint32_t alt;
  };
  class Builder;

  // Fast paths for the common shapes: the whole component is fixed text, or a lone "*".
  enum class Shape : std::uint8_t { automaton, literal, anything };

  bool run_automaton(std::string_view input) const;

  Shape shape_ = Shape::automaton;
  std::string literal_;
  std::vector<Node> nodes_;
  std::uint32_t start_ = 0;
};

}  // namespace norvo::urlpattern
