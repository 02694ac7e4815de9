#include "badge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/unread/unread.h"
#include "text.h"
#include "win_handle.h"

namespace norvo::win {
namespace {

constexpr int kLargest = 1024;  // sides beyond any icon the shell asks for
constexpr float kRed[3] = {0.86f, 0.15f, 0.15f};

// Premultiplied colour, 0..1.
struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;
};

// The white text's coverage (0..1) on a side×side square: the digits centred on (cx, cy),
// their height and width kept inside `room`. GDI draws them with grey antialiasing onto
// black; the grey level is the coverage.
std::vector<float> text_coverage(const std::wstring& text, int side, double cx, double cy, double room) {
  std::vector<float> coverage(static_cast<std::size_t>(side) * side, 0.0f);
  if (text.empty()) return coverage;
  const UniqueScreenDc screen(GetDC(nullptr));
  HDC dc = CreateCompatibleDC(screen.get());
  if (!dc) return coverage;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const UniqueGdiObject bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (bitmap && bits) {
    const HGDIOBJ old_bitmap = SelectObject(dc, bitmap.get());
    std::fill_n(static_cast<std::uint32_t*>(bits), static_cast<std::size_t>(side) * side, 0u);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_BASELINE | TA_CENTER | TA_NOUPDATECP);
    // The largest bold font whose digits fit: their height about 0.6 of the room, the width
    // within it.
    const int wanted_digit_height = std::max(4, static_cast<int>(std::lround(room * (text.size() > 2 ? 0.5 : 0.62))));
    for (int em = static_cast<int>(std::lround(wanted_digit_height / 0.72)); em >= 4; --em) {
      const UniqueGdiObject font(CreateFontW(-em, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS,
                                             L"Segoe UI"));
      if (!font) break;
      const HGDIOBJ old_font = SelectObject(dc, font.get());
      SIZE extent{};
      TEXTMETRICW metrics{};
      const bool measured = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent) &&
                            GetTextMetricsW(dc, &metrics);
      if (measured && (extent.cx <= room * 0.86 || em == 4)) {
        // Digits stand on the baseline and reach about the ascent less the internal leading.
        const int digit_height = metrics.tmAscent - metrics.tmInternalLeading;
        const int baseline = static_cast<int>(std::lround(cy + digit_height / 2.0));
        TextOutW(dc, static_cast<int>(std::lround(cx)), baseline, text.c_str(), static_cast<int>(text.size()));
        GdiFlush();
        SelectObject(dc, old_font);
        break;
      }
      SelectObject(dc, old_font);
    }
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      const auto* p = pixels + i * 4;
      coverage[i] = std::max({p[0], p[1], p[2]}) / 255.0f;
    }
    SelectObject(dc, old_bitmap);
  }
  DeleteDC(dc);
  return coverage;
}

// How much of the pixel (x, y) lies inside the circle, with a one-pixel soft edge.
float disc_coverage(int x, int y, double cx, double cy, double radius) {
  const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return static_cast<float>(std::clamp(radius - d + 0.5, 0.0, 1.0));
}

// Below this diameter a disc has room for one digit only: a larger count shows the disc alone
// (the tooltip says the number).
constexpr double kOneDigitDisc = 12.0;

// The disc with its number, over what `canvas` holds; `gap` clears a ring around it.
void draw_badge(std::vector<Pixel>& canvas, int side, int count, double cx, double cy, double radius, double gap) {
  std::wstring number = badge_text(count);
  if (radius * 2 < kOneDigitDisc && number.size() > 1) number.clear();
  const std::vector<float> text = text_coverage(number, side, cx, cy, radius * 2);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      Pixel& p = canvas[static_cast<std::size_t>(y) * side + x];
      const float keep = 1.0f - disc_coverage(x, y, cx, cy, radius + gap);
      const float disc = disc_coverage(x, y, cx, cy, radius);
      const float t = std::min(text[static_cast<std::size_t>(y) * side + x], disc);
      p.r = p.r * keep + disc * kRed[0] + t * (1.0f - kRed[0]);
      p.g = p.g * keep + disc * kRed[1] + t * (1.0f - kRed[1]);
      p.b = p.b * keep + disc * kRed[2] + t * (1.0f - kRed[2]);
      p.a = p.a * keep + disc;
    }
  }
}

// `image` resampled to side×side by area averaging, premultiplied.
std::vector<Pixel> scaled(const shell::Image& image, int side) {
  std::vector<Pixel> out(static_cast<std::size_t>(side) * side);
  const auto w = static_cast<int>(image.width);
  const auto h = static_cast<int>(image.height);
  if (w == 0 || h == 0 || image.rgba.size() != static_cast<std::size_t>(w) * h * 4) return out;
  // The share of source column (row) s in target column (row) d, for every overlapping pair.
  auto weights = [side](int source) {
    std::vector<std::vector<std::pair<int, double>>> table(static_cast<std::size_t>(side));
    const double step = static_cast<double>(source) / side;
    for (int d = 0; d < side; ++d) {
      const double from = d * step;
      const double to = from + step;
      for (int s = static_cast<int>(from); s < source && s < to; ++s) {
        const double overlap = std::min<double>(s + 1, to) - std::max<double>(s, from);
        if (overlap > 0) table[static_cast<std::size_t>(d)].emplace_back(s, overlap / step);
      }
    }
    return table;
  };
  const auto columns = weights(w);
  const auto rows = weights(h);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      Pixel sum;
      for (const auto& [sy, wy] : rows[static_cast<std::size_t>(y)]) {
        for (const auto& [sx, wx] : columns[static_cast<std::size_t>(x)]) {
          const std::uint8_t* s = &image.rgba[(static_cast<std::size_t>(sy) * w + sx) * 4];
          const double weight = wx * wy;
          const double a = s[3] / 255.0 * weight;
          sum.r += static_cast<float>(s[0] / 255.0 * a);
          sum.g += static_cast<float>(s[1] / 255.0 * a);
          sum.b += static_cast<float>(s[2] / 255.0 * a);
          sum.a += static_cast<float>(a);
        }
      }
      out[static_cast<std::size_t>(y) * side + x] = sum;
    }
  }
  return out;
}

shell::Image to_image(const std::vector<Pixel>& canvas, int side) {
  shell::Image image;
  image.width = image.height = static_cast<std::uint32_t>(side);
  image.rgba.reserve(canvas.size() * 4);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  for (const Pixel& p : canvas) {
    // Icons take straight (not premultiplied) alpha.
    const float a = std::clamp(p.a, 0.0f, 1.0f);
    const float unpremultiply = a > 0 ? 1.0f / a : 0.0f;
    image.rgba.insert(image.rgba.end(),
                      {byte(p.r * unpremultiply), byte(p.g * unpremultiply), byte(p.b * unpremultiply), byte(a)});
  }
  return image;
}

}  // namespace

std::wstring badge_text(int count) { return to_wide(unread::badge_text(count)).value_or(L""); }

std::wstring unread_description(int count) { return to_wide(unread::description(count)).value_or(L""); }

std::wstring unread_tooltip(std::wstring_view base, int count) {
  std::wstring tooltip(base);
  if (count > 0) tooltip += L" — " + unread_description(count);
  return tooltip;
}

shell::Image badge_image(int count, int side) {
  if (side <= 0 || side > kLargest) return {};
  std::vector<Pixel> canvas(static_cast<std::size_t>(side) * side);
  if (count > 0) draw_badge(canvas, side, count, side / 2.0, side / 2.0, side / 2.0, 0);
  return to_image(canvas, side);
}

shell::Image badged_image(const shell::Image& base, int count, int side) {
  if (side <= 0 || side > kLargest) return {};
  std::vector<Pixel> canvas = scaled(base, side);
  if (count > 0) {
    // About two thirds of the icon, in its lower right corner, with a clear ring that keeps
    // it apart from the picture under it.
    const double radius = side * 0.34;
    const double gap = std::max(1.0, side / 16.0);
    draw_badge(canvas, side, count, side - radius, side - radius, radius, gap);
  }
  return to_image(canvas, side);
}

}  // namespace norvo::win
