#include "core/urlpattern/matcher.h"

#include <functional>
#include <limits>
#include <utility>

namespace norvo::urlpattern {

namespace {
constexpr std::uint32_t no_node = std::numeric_limits<std::uint32_t>::max();
}

// Builds the automaton back to front: every emitter gets the node that follows it and
// returns its own entry node, so no fragment ever needs patching except loop heads.
class Matcher::Builder {
 public:
  using Emitter = std::function<std::uint32_t(std::uint32_t next)>;

  explicit Builder(std::vector<Node>& nodes) : nodes_(nodes) {}

  std::uint32_t node(Kind kind, char value, std::uint32_t next, std::uint32_t alt = no_node) {
    nodes_.push_back(Node{kind, value, next, alt});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  Emitter literal(std::string text) {
    return [this, text = std::move(text)](std::uint32_t next) {
      for (auto it = text.rbegin(); it != text.rend(); ++it) next = node(Kind::byte, *it, next);
      return next;
    };
  }

  // ".*": any run of bytes.
  Emitter any_run() {
    return [this](std::uint32_t next) {
      const std::uint32_t loop = node(Kind::split, 0, next);
      const std::uint32_t step = node(Kind::any, 0, loop);
      nodes_[loop].alt = step;
      return loop;
    };
  }

  // "[^d]+": one or more bytes other than the delimiter (any byte without a delimiter).
  // The delimiter is ASCII, so a byte-wise test equals the code-point-wise one on UTF-8.
  Emitter segment(char delimiter) {
    return [this, delimiter](std::uint32_t next) {
      const std::uint32_t loop = node(Kind::split, 0, next);
      const std::uint32_t step =
          node(delimiter == '\0' ? Kind::any : Kind::not_delim, delimiter, loop);
      nodes_[loop].alt = step;
      return step;
    };
  }

  static Emitter sequence(std::vector<Emitter> items) {
    return [items = std::move(items)](std::uint32_t next) {
      for (auto it = items.rbegin(); it != items.rend(); ++it) next = (*it)(next);
      return next;
    };
  }

  Emitter modified(Emitter body, Modifier modifier) {
    switch (modifier) {
      case Modifier::none:
        return body;
      case Modifier::optional:
        return [this, body = std::move(body)](std::uint32_t next) {
          const std::uint32_t entry = body(next);
          return node(Kind::split, 0, next, entry);
        };
      case Modifier::zero_or_more:
      case Modifier::one_or_more:
        return [this, body = std::move(body), modifier](std::uint32_t next) {
          const std::uint32_t loop = node(Kind::split, 0, next);
          const std::uint32_t entry = body(loop);
          nodes_[loop].alt = entry;
          return modifier == Modifier::zero_or_more ? loop : entry;
        };
    }
    return body;
  }

 private:
  std::vector<Node>& nodes_;
};

// Mirrors URL Pattern standard #generate-a-regular-expression-and-name-list
std::optional<Matcher> Matcher::compile(const std::vector<Part>& parts, const Options& options) {
  Matcher matcher;
  bool all_fixed = true;
  for (const Part& part : parts) {
    all_fixed = all_fixed && part.type == PartType::fixed_text && part.modifier == Modifier::none;
    if (all_fixed) matcher.literal_ += part.value;
  }
  if (all_fixed) {
    matcher.shape_ = Shape::literal;
    return matcher;
  }
  if (parts.size() == 1 && parts[0].type == PartType::full_wildcard && parts[0].prefix.empty() &&
      parts[0].suffix.empty()) {
    matcher.shape_ = Shape::anything;  // ".*" under any modifier
    return matcher;
  }
  matcher.literal_.clear();
  Builder b(matcher.nodes_);
  std::vector<Builder::Emitter> items;
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      items.push_back(b.modified(b.literal(part.value), part.modifier));
      continue;
    }
    if (part.type == PartType::regexp) return std::nullopt;
    auto group = [&b, &part, &options]() {
      return part.type == PartType::segment_wildcard ? b.segment(options.delimiter) : b.any_run();
    };
    if (part.prefix.empty() && part.suffix.empty()) {
      items.push_back(b.modified(group(), part.modifier));
      continue;
    }
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      // (?:prefix(group)suffix)modifier
      items.push_back(b.modified(
          Builder::sequence({b.literal(part.prefix), group(), b.literal(part.suffix)}), part.modifier));
      continue;
    }
    // (?:prefix((?:group)(?:suffix prefix(?:group))*)suffix)?  -- "?" only for zero-or-more
    auto repeated = b.modified(
        Builder::sequence({b.literal(part.suffix), b.literal(part.prefix), group()}),
        Modifier::zero_or_more);
    auto whole = Builder::sequence(
        {b.literal(part.prefix), group(), std::move(repeated), b.literal(part.suffix)});
    items.push_back(part.modifier == Modifier::zero_or_more ? b.modified(std::move(whole), Modifier::optional)
                                                            : std::move(whole));
  }
  const std::uint32_t accept = b.node(Kind::accept, 0, no_node);
  matcher.start_ = Builder::sequence(std::move(items))(accept);
  return matcher;
}

bool Matcher::matches(std::string_view input) const {
  switch (shape_) {
    case Shape::literal: return input == literal_;
    case Shape::anything: return true;
    case Shape::automaton: break;
  }
  return run_automaton(input);
}

bool Matcher::run_automaton(std::string_view input) const {
  // Lock-step simulation: the set of live byte-consuming nodes after each input byte.
  std::vector<std::uint32_t> seen(nodes_.size(), no_node);
  std::vector<std::uint32_t> current;
  std::vector<std::uint32_t> following;
  std::vector<std::uint32_t> stack;
  std::uint32_t generation = 0;

  auto add_closure = [&](std::uint32_t from, std::vector<std::uint32_t>& into) {
    stack.push_back(from);
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      if (id == no_node || seen[id] == generation) continue;
      seen[id] = generation;
      const Node& n = nodes_[id];
      if (n.kind == Kind::split) {
        stack.push_back(n.alt);
        stack.push_back(n.next);
      } else {
        into.push_back(id);
      }
    }
  };

  add_closure(start_, current);
  for (const char c : input) {
    ++generation;
    following.clear();
    for (const std::uint32_t id : current) {
      const Node& n = nodes_[id];
      const bool step = (n.kind == Kind::byte && n.value == c) || n.kind == Kind::any ||
                        (n.kind == Kind::not_delim && n.value != c);
      if (step) add_closure(n.next, following);
    }
    std::swap(current, following);
    if (current.empty()) return false;
  }
  for (const std::uint32_t id : current) {
    if (nodes_[id].kind == Kind::accept) return true;
  }
  return false;
}

}  // namespace norvo::urlpattern
