// The unread count as pages state it and as the desktop shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvo::unread {

// The count a page title starts with: "(3) Norvo" gives 3, "(99+) Norvo" 100 (more than
// 99). Leading spaces are skipped; the closing parenthesis must end the title or be followed
// by a space. Anything else ("Norvo", "(3 new)", "(-1)", "()") states no count: nullopt.
// Counts beyond what an int holds are held at its maximum.
std::optional<int> title_count(std::string_view title);

// A count a page gave through the badge command, held to the range shown (0 .. int max).
int clamp_count(std::uint64_t count);

// The badge's text: "" for none, the number up to 99, "99+" above.
std::string badge_text(int count);

// The count in words, for the tooltip and screen readers: "3 непрочитанных"; "" for none.
std::string description(int count);

// The tray's tooltip: the product's name, and with a count "Norvo — 3 непрочитанных".
std::string tooltip(std::string_view product_name, int count);

}  // namespace norvo::unread
