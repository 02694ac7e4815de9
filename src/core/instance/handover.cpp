/*
 * Builds and reads the handover message: fields joined with "|" after the directory, then one zero
 * byte, with UTF-8 repaired on both sides.
 */
#include "core/instance/handover.h"

#include "core/text/utf.h"

namespace norvo::instance {

using text::to_valid_utf8;

std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args) {
  std::string out = to_valid_utf8(cwd);
  for (const auto& arg : args) {
    out += '|';
    out += to_valid_utf8(arg);
  }
  out += '\0';
  return out;
}

Handover decode_handover(std::string_view bytes) {
  const std::string text = to_valid_utf8(bytes.substr(0, bytes.find('\0')));
  Handover result;
  const std::size_t bar = text.find('|');
  if (bar == std::string::npos) {
    result.cwd = text;
    return result;
  }
  result.cwd = text.substr(0, bar);
  std::size_t start = bar + 1;
  // A field is pushed after every "|", so "cwd|" decodes to one empty argument, unlike "cwd",
  // which gives none.
  for (;;) {
    const std::size_t next = text.find('|', start);
    if (next == std::string::npos) {
      result.args.push_back(text.substr(start));
      break;
    }
    result.args.push_back(text.substr(start, next - start));
    start = next + 1;
  }
  return result;
}

}  // namespace norvo::instance
