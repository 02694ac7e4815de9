// The hand-over codec: decoding any bytes gives valid UTF-8 pieces without separators, and a
// directory and argument list free of "|" and zero bytes survive encode then decode.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/instance/handover.h"
#include "core/text/utf.h"

namespace {

using namespace norvo::instance;
using norvo::text::to_valid_utf8;

void check_piece(const std::string& piece) {
  if (piece.find('|') != std::string::npos || piece.find('\0') != std::string::npos) __builtin_trap();
  if (to_valid_utf8(piece) != piece) __builtin_trap();
}

std::string clean(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '|' || c == '\0'; }), s.end());
  return to_valid_utf8(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Any bytes as a received message.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const Handover received = decode_handover(raw);
  check_piece(received.cwd);
  for (const auto& arg : received.args) check_piece(arg);

  // The same bytes as a sender's directory and arguments.
  FuzzedDataProvider provider(data, size);
  Handover sent;
  sent.cwd = clean(provider.ConsumeRandomLengthString(256));
  const auto count = provider.ConsumeIntegralInRange<std::size_t>(0, 16);
  for (std::size_t i = 0; i < count; ++i) sent.args.push_back(clean(provider.ConsumeRandomLengthString(256)));
  const std::string message = encode_handover(sent.cwd, sent.args);
  if (message.empty() || message.back() != '\0' || message.find('\0') != message.size() - 1) {
    __builtin_trap();
  }
  if (decode_handover(message) != sent) __builtin_trap();
  return 0;
}
