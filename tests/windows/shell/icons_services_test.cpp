// The icon resource, icon conversions and the services that need no window.
#include <gtest/gtest.h>

#include <filesystem>

#include "icons.h"
#include "services.h"

namespace norvo::win {
namespace {

// This program carries the same icon group as norvo.exe (icon.rc).
TEST(Icons, DefaultIconComesFromTheResourceAtTheLargeIconSize) {
  const SIZE size = large_icon_size();
  const UniqueIcon icon = load_app_icon(size.cx, size.cy);
  ASSERT_TRUE(icon);
  const auto image = image_from_icon(icon.get());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(size.cx));
  EXPECT_EQ(image->height, static_cast<std::uint32_t>(size.cy));
  ASSERT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
  // Transparent in the top-right corner (the bubble's tail is at the lower left); the brand
  // colour (#7269ef) somewhere in the picture.
  const std::size_t top_right = (std::size_t{image->width} - 1) * 4;
  EXPECT_EQ(image->rgba[top_right + 3], 0);
  bool brand = false;
  for (std::size_t i = 0; i < image->rgba.size() && !brand; i += 4) {
    const auto close_to = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
    brand = image->rgba[i + 3] == 255 && close_to(image->rgba[i], 0x72) && close_to(image->rgba[i + 1], 0x69) &&
            close_to(image->rgba[i + 2], 0xef);
  }
  EXPECT_TRUE(brand);
}

TEST(Icons, ImageRoundTripAndBadImages) {
  shell::Image image{3, 2, {}};
  for (std::uint8_t i = 0; i < 6; ++i) {
    const std::uint8_t alpha = i == 0 ? 0 : 255;
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(i * 40), 0x69, 0xef, alpha});
  }
  image.rgba[0] = image.rgba[1] = image.rgba[2] = 0;  // a clear pixel carries no colour
  const UniqueIcon icon = icon_from_image(image);
  ASSERT_TRUE(icon);
  const auto back = image_from_icon(icon.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->rgba, image.rgba);

  EXPECT_FALSE(icon_from_image({}));
  EXPECT_FALSE(icon_from_image({2, 2, std::vector<std::uint8_t>(15)}));  // one byte short
  EXPECT_FALSE(icon_from_image({70000, 1, std::vector<std::uint8_t>(280000)}));
  EXPECT_FALSE(image_from_icon(nullptr));
}

TEST(Services, KnownFoldersHoldTheIdentifier) {
  const auto roaming = known_folder(FOLDERID_RoamingAppData);
  const auto local = known_folder(FOLDERID_LocalAppData);
  ASSERT_TRUE(roaming && local);
  EXPECT_TRUE(std::filesystem::path(*roaming).is_absolute());
  EXPECT_NE(*roaming, *local);
  EXPECT_EQ(app_data_folder("ru.norvo.desktop"), *roaming / L"ru.norvo.desktop");
  EXPECT_EQ(engine_data_folder("ru.norvo.desktop"), *local / L"ru.norvo.desktop");
  EXPECT_EQ(app_data_folder("рус.desktop"), *roaming / L"рус.desktop");
  EXPECT_FALSE(app_data_folder(""));
  EXPECT_FALSE(app_data_folder("\xff"));
}

TEST(Services, ExecutablePathAndTheOpenerRefusingBadText) {
  const std::string path = executable_path();
  EXPECT_TRUE(std::filesystem::path(path).is_absolute());
  EXPECT_NE(path.find("norvo_windows_tests.exe"), std::string::npos);

  // The opener takes only what the site policy made, and that refuses text that is no address.
  EXPECT_FALSE(policy::external_open_target("\xff"));
  EXPECT_FALSE(policy::external_open_target(""));
}

}  // namespace
}  // namespace norvo::win
