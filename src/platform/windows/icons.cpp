#include "icons.h"

#include <cstring>
#include <limits>
#include <vector>

namespace norvo::win {
namespace {

SIZE metric_size(int x_metric, int y_metric, int fallback) {
  const int width = GetSystemMetrics(x_metric);
  const int height = GetSystemMetrics(y_metric);
  return {width > 0 ? width : fallback, height > 0 ? height : fallback};
}

BITMAPINFO top_down_32bpp(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The bitmap's pixels as 32-bit BGRA rows, top to bottom; empty on failure.
std::vector<std::uint8_t> read_pixels(HDC dc, HBITMAP bitmap, LONG width, LONG height) {
  BITMAPINFO info = top_down_32bpp(width, height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height) {
    pixels.clear();
  }
  return pixels;
}

}  // namespace

SIZE large_icon_size() { return metric_size(SM_CXICON, SM_CYICON, 32); }
SIZE small_icon_size() { return metric_size(SM_CXSMICON, SM_CYSMICON, 16); }

int small_icon_side(UINT dpi) {
  using MetricForDpi = int(WINAPI*)(int, UINT);
  static const auto for_dpi = [] {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<MetricForDpi>(
                        reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")))
                  : nullptr;
  }();
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  if (for_dpi) {
    if (const int side = for_dpi(SM_CXSMICON, dpi); side > 0) return side;
  }
  // Without it: the system's size, which is at the system's DPI, scaled from there.
  const UniqueScreenDc screen(GetDC(nullptr));
  const int system_dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  const int side = small_icon_size().cx;
  return system_dpi > 0 ? MulDiv(side, static_cast<int>(dpi), system_dpi) : MulDiv(side, static_cast<int>(dpi), 96);
}

UniqueIcon load_app_icon(int width, int height) {
  return UniqueIcon(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(app_icon_id), IMAGE_ICON, width, height, 0)));
}

std::optional<shell::Image> image_from_icon(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return std::nullopt;
  const UniqueGdiObject color(info.hbmColor);
  const UniqueGdiObject mask(info.hbmMask);
  BITMAP bitmap{};
  if (!info.hbmColor || !GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap) || bitmap.bmWidth <= 0 ||
      bitmap.bmHeight <= 0) {
    return std::nullopt;
  }
  const LONG width = bitmap.bmWidth;
  const LONG height = bitmap.bmHeight;
  const UniqueScreenDc dc(GetDC(nullptr));
  if (!dc) return std::nullopt;
  std::vector<std::uint8_t> bgra = read_pixels(dc.get(), info.hbmColor, width, height);
  if (bgra.empty()) return std::nullopt;

  bool has_alpha = false;
  for (std::size_t i = 3; i < bgra.size() && !has_alpha; i += 4) has_alpha = bgra[i] != 0;
  std::vector<std::uint8_t> mask_pixels;
  if (!has_alpha && info.hbmMask) mask_pixels = read_pixels(dc.get(), info.hbmMask, width, height);

  shell::Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(bgra.size());
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    image.rgba[i] = bgra[i + 2];
    image.rgba[i + 1] = bgra[i + 1];
    image.rgba[i + 2] = bgra[i];
    if (has_alpha) {
      image.rgba[i + 3] = bgra[i + 3];
    } else {
      // An icon without alpha: the AND mask says which pixels are transparent (set = clear).
      const bool clear = !mask_pixels.empty() && mask_pixels[i] != 0;
      image.rgba[i + 3] = clear ? 0 : 255;
    }
  }
  return image;
}

UniqueIcon icon_from_image(const shell::Image& image) {
  constexpr auto largest = static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max());
  if (image.width == 0 || image.height == 0 || image.width > largest || image.height > largest ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return {};
  }
  const auto width = static_cast<LONG>(image.width);
  const auto height = static_cast<LONG>(image.height);
  BITMAPINFO info = top_down_32bpp(width, height);
  void* bits = nullptr;
  const UniqueScreenDc dc(GetDC(nullptr));
  const UniqueGdiObject color(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) return {};
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // With a 32-bit colour image the alpha channel decides; the mask (all clear bits, rows of
  // whole 16-bit words) is for the drawing modes that ignore alpha.
  const std::vector<std::uint8_t> opaque(static_cast<std::size_t>((width + 15) / 16 * 2) * static_cast<std::size_t>(height));
  const UniqueGdiObject mask(CreateBitmap(width, height, 1, 1, opaque.data()));
  if (!mask) return {};
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = static_cast<HBITMAP>(color.get());
  icon.hbmMask = static_cast<HBITMAP>(mask.get());
  return UniqueIcon(CreateIconIndirect(&icon));
}

}  // namespace norvo::win
