// The toast document and the texts around it: composed through a small DOM interface that the
// Windows shell implements over Windows.Data.Xml.Dom, so the order of calls is testable here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvo::toast {

// Result of a DOM call, with HRESULT's convention: negative is a failure, anything else success.
using Code = std::int32_t;
constexpr bool failed(Code code) { return code < 0; }

// A node of the document being built; `document` is the document itself.
struct Node {
  std::uint32_t id = 0;
  friend bool operator==(Node, Node) = default;
};
inline constexpr Node document{0};

class Dom {
 public:
  virtual ~Dom() = default;
  // Strings are UTF-8. Text is set as a text node, so markup characters stay literal.
  virtual Code create_element(std::string_view name, Node& out) = 0;
  virtual Code set_attribute(Node element, std::string_view name, std::string_view value) = 0;
  virtual Code set_inner_text(Node element, std::string_view text) = 0;
  virtual Code append_child(Node parent, Node child) = 0;
};

// "ToastGeneric" from Windows major version 7 on (10 and 11 report 10), else "ToastText04".
std::string_view template_name(std::uint32_t windows_major);

// Builds <toast><visual><binding template=…><text id="1">title</text><text id="2">body</text>
// </binding></visual></toast> into the document. Stops at the first failing call and returns
// its code; returns 0 when every call succeeded.
Code compose(Dom& dom, std::uint32_t windows_major, std::string_view title, std::string_view body);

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
