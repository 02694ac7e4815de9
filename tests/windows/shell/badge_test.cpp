// The unread badge: its words, and the icons drawn at 100 % and 200 % (written as PNG files
// under badge-icons/ in the test's folder, as drawn and magnified eight times, to look at).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "badge.h"
#include "icons.h"

namespace norvo::win {
namespace {

// --- A PNG file of an RGBA image: stored (uncompressed) deflate blocks are enough here ---

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

void write_png(const std::filesystem::path& file, const shell::Image& image) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    const auto* row = &image.rgba[std::size_t{y} * image.width * 4];
    raw.insert(raw.end(), row, row + std::size_t{image.width} * 4);
  }
  std::vector<std::uint8_t> z{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.insert(z.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n),
                       static_cast<std::uint8_t>(~n >> 8)});
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, image.width);
  put32(header, image.height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

shell::Image magnified(const shell::Image& image, std::uint32_t times) {
  shell::Image out{image.width * times, image.height * times, {}};
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const auto* p = &image.rgba[(std::size_t{y / times} * image.width + x / times) * 4];
      out.rgba.insert(out.rgba.end(), p, p + 4);
    }
  }
  return out;
}

void keep(const shell::Image& image, const std::string& name) {
  write_png(std::filesystem::path("badge-icons") / (name + ".png"), image);
  write_png(std::filesystem::path("badge-icons") / (name + "-x8.png"), magnified(image, 8));
}

// --- What the pixels show ---

struct Census {
  int red = 0;            // opaque, clearly red
  int white = 0;          // opaque, nearly white: the digits
  int white_outside = 0;  // white pixels beyond the disc
  int clear_corners = 0;  // of the four corners, transparent ones
};

Census census(const shell::Image& image, double cx, double cy, double radius) {
  Census c;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const auto* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
      if (p[3] < 230) continue;
      if (p[0] > 180 && p[1] < 90 && p[2] < 90) ++c.red;
      if (p[0] > 215 && p[1] > 215 && p[2] > 215) {
        ++c.white;
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius + 0.5) ++c.white_outside;
      }
    }
  }
  const std::uint32_t w = image.width, h = image.height;
  for (const std::size_t at : {std::size_t{0}, std::size_t{w - 1}, std::size_t{(h - 1) * w}, std::size_t{h * w - 1}}) {
    c.clear_corners += image.rgba[at * 4 + 3] == 0;
  }
  return c;
}

TEST(Badge, Words) {
  const struct {
    int count;
    const wchar_t* text;
    const wchar_t* description;
    const wchar_t* tooltip;
  } cases[] = {
      {0, L"", L"", L"Norvo"},
      {-4, L"", L"", L"Norvo"},
      {1, L"1", L"1 непрочитанных", L"Norvo — 1 непрочитанных"},
      {3, L"3", L"3 непрочитанных", L"Norvo — 3 непрочитанных"},
      {99, L"99", L"99 непрочитанных", L"Norvo — 99 непрочитанных"},
      {100, L"99+", L"100 непрочитанных", L"Norvo — 100 непрочитанных"},
      {INT_MAX, L"99+", L"2147483647 непрочитанных", L"Norvo — 2147483647 непрочитанных"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(badge_text(c.count), c.text) << c.count;
    EXPECT_EQ(unread_description(c.count), c.description) << c.count;
    EXPECT_EQ(unread_tooltip(L"Norvo", c.count), c.tooltip) << c.count;
  }
}

// The overlay at 100 % and 200 %: a red disc filling the icon, transparent outside it, with
// white digits inside it; every count above 99 looks the same, 99 does not.
TEST(Badge, OverlayIsARedDiscWithWhiteDigits) {
  for (const int side : {16, 20, 24, 32}) {
    for (const int count : {3, 42, 100}) {
      const shell::Image image = badge_image(count, side);
      ASSERT_EQ(image.width, static_cast<std::uint32_t>(side));
      ASSERT_EQ(image.rgba.size(), std::size_t(side) * side * 4);
      const Census c = census(image, side / 2.0, side / 2.0, side / 2.0);
      EXPECT_EQ(c.clear_corners, 4) << side << " " << count;
      EXPECT_GT(c.red, side * side / 3) << side << " " << count;
      EXPECT_GE(c.white, side / 4) << side << " " << count << ": no digits";
      EXPECT_EQ(c.white_outside, 0) << side << " " << count;
      EXPECT_TRUE(icon_from_image(image)) << side;
      if (side == 16 || side == 32) keep(image, "overlay-" + std::to_string(count) + "-" + std::to_string(side));
    }
    EXPECT_EQ(badge_image(100, side).rgba, badge_image(5000, side).rgba);
    EXPECT_NE(badge_image(99, side).rgba, badge_image(100, side).rgba);
    EXPECT_NE(badge_image(3, side).rgba, badge_image(8, side).rgba);
  }
  // No count: nothing drawn; a size no icon has: no image.
  const shell::Image none = badge_image(0, 16);
  for (std::size_t i = 3; i < none.rgba.size(); i += 4) ASSERT_EQ(none.rgba[i], 0);
  EXPECT_TRUE(badge_image(3, 0).rgba.empty());
  EXPECT_TRUE(badge_image(3, -16).rgba.empty());
  EXPECT_TRUE(badge_image(3, 1 << 20).rgba.empty());
}

// The tray icon: the program's icon scaled to the size asked for, untouched away from the
// lower right corner, where the disc with the number sits; without a count it is only the
// icon. A broken image gives a clear icon with the badge, not a crash.
TEST(Badge, TrayIconCarriesTheDiscInItsCorner) {
  const UniqueIcon app_icon = load_app_icon(32, 32);
  const auto base = image_from_icon(app_icon.get());
  ASSERT_TRUE(base);
  const shell::Image flat{4, 4, std::vector<std::uint8_t>(64, 0)};
  shell::Image purple{48, 48, {}};
  for (int i = 0; i < 48 * 48; ++i) purple.rgba.insert(purple.rgba.end(), {0x72, 0x69, 0xef, 0xff});

  for (const int side : {16, 32}) {
    const shell::Image plain = badged_image(purple, 0, side);
    ASSERT_EQ(plain.width, static_cast<std::uint32_t>(side));
    for (std::size_t i = 0; i < plain.rgba.size(); i += 4) {
      ASSERT_EQ((std::vector<std::uint8_t>(&plain.rgba[i], &plain.rgba[i] + 4)),
                (std::vector<std::uint8_t>{0x72, 0x69, 0xef, 0xff}));
    }
    const shell::Image badged = badged_image(purple, 7, side);
    const double radius = side * 0.34;
    const Census c = census(badged, side - radius, side - radius, radius);
    EXPECT_GT(c.red, side * side / 6) << side;
    EXPECT_GE(c.white, side / 8) << side;
    EXPECT_EQ(c.white_outside, 0) << side;
    EXPECT_EQ(std::vector<std::uint8_t>(badged.rgba.begin(), badged.rgba.begin() + 4),
              (std::vector<std::uint8_t>{0x72, 0x69, 0xef, 0xff}))
        << "the top left is the icon's";

    for (const int count : {3, 42, 100}) {
      keep(badged_image(*base, count, side), "tray-" + std::to_string(count) + "-" + std::to_string(side));
    }
    // Two digits do not read on the small icon's disc: more than 9 is the disc alone there.
    const Census two_digits = census(badged_image(purple, 42, side), side - radius, side - radius, radius);
    EXPECT_GT(two_digits.red, side * side / 6) << side;
    if (side == 16) {
      EXPECT_EQ(two_digits.white, 0);
      EXPECT_EQ(badged_image(purple, 42, side).rgba, badged_image(purple, 100, side).rgba);
    } else {
      EXPECT_GE(two_digits.white, side / 8) << side;
    }
    const shell::Image from_flat = badged_image(flat, 5, side);
    EXPECT_EQ(from_flat.width, static_cast<std::uint32_t>(side));
    EXPECT_EQ(badged_image(shell::Image{3, 3, {1, 2}}, 5, side).width, static_cast<std::uint32_t>(side));
  }
}

}  // namespace
}  // namespace norvo::win
