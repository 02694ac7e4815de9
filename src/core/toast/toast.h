// The toast document and the texts around it: composed through a small DOM interface that the
// Windows shell implements over Windows.Data.Xml.Dom, so the order of calls is testable here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace norvo::toast {

// A node of the document being built; `document` is the document itself.
struct Node {
  std::uint32_t id = 0;
  friend bool operator==(Node, Node) = default;
};
inline constexpr Node document{0};

class Dom {
 public:
  virtual ~Dom() = default;
  // Strings are UTF-8. Text is set as a text node, so markup characters stay literal. A
  // failure carries the system's message text.
  virtual Result<Node> create_element(std::string_view name) = 0;
  virtual Status set_attribute(Node element, std::string_view name, std::string_view value) = 0;
  virtual Status set_inner_text(Node element, std::string_view text) = 0;
  virtual Status append_child(Node parent, Node child) = 0;
};

// "ToastGeneric" from Windows major version 7 on (10 and 11 report 10), else "ToastText04".
std::string_view template_name(std::uint32_t windows_major);

// Builds <toast><visual><binding template=…><text id="1">title</text><text id="2">body</text>
// </binding></visual></toast> into the document. Stops at the first failing call and returns
// its error.
Status compose(Dom& dom, std::uint32_t windows_major, std::string_view title, std::string_view body);

// The tag as a JSON string literal: quotes around it, JSON escapes for quotes, backslashes and
// control characters. Invalid UTF-8 is replaced by U+FFFD rather than failing.
std::string tag_literal(std::string_view tag);

// The script evaluated in the main window when the toast is clicked.
std::string click_script(std::uint64_t id, std::string_view tag_literal);

// The one line written to the standard error stream when a toast cannot be shown, with its line
// feed. Trailing line breaks and spaces of the message (Windows error texts end in "\r\n") are
// dropped.
std::string error_line(std::string_view message);

}  // namespace norvo::toast
