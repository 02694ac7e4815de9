// What the user's own input allows a page to open: a press (button, key, touch) starts a
// gesture that opens one thing at most, and only while it is fresh.
#pragma once

#include <cstdint>

namespace norvo::gtk {

class Gesture {
 public:
  // How long after the last press or release a gesture still counts, in microseconds.
  static constexpr std::int64_t fresh_for = 2'000'000;

  void pressed(std::int64_t now) {
    at_ = now;
    spent_ = false;
  }
  // A release ends the same gesture (a click happens then), keeping it fresh.
  void released(std::int64_t now) {
    if (!spent_ && at_ != 0) at_ = now;
  }
  bool available(std::int64_t now) const { return !spent_ && at_ != 0 && now - at_ <= fresh_for; }
  // Spends the gesture; false when there is none to spend.
  bool take(std::int64_t now) {
    if (!available(now)) return false;
    spent_ = true;
    return true;
  }

 private:
  std::int64_t at_ = 0;
  bool spent_ = true;
};

}  // namespace norvo::gtk
