// Autostart entries: the Exec line must start exactly this program with these arguments when
// the desktop launches it, and the enabled test must read the file as desktops do.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_entry.h"
#include "services.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/norvo-linux-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ExecLine, QuotesAndEscapes) {
  struct Case {
    const char* argument;
    bool always_quote;
    const char* expected;
  } cases[] = {
      {"--minimized", false, "--minimized"},
      {"/usr/bin/norvo", true, "\"/usr/bin/norvo\""},
      {"/opt/My Apps/norvo", false, "\"/opt/My Apps/norvo\""},
      {"", false, "\"\""},
      {"100%", false, "100%%"},
      {"a\"b", false, "\"a\\\\\"b\""},   // \" inside quotes, its backslash escaped as a value
      {"a\\b", false, "\"a\\\\\\\\b\""},  // four backslashes for one
      {"$HOME`x`", false, "\"\\\\$HOME\\\\`x\\\\`\""},
      {"line\nbreak", false, "\"line\\nbreak\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec_argument(c.argument, c.always_quote), c.expected) << c.argument;
  }
}

// The desktop's own launcher (GIO) runs the entry: the program must receive its own path
// and the arguments unchanged, however odd the folder's name.
TEST(ExecLine, LaunchesTheProgramThroughGio) {
  TempDir dir;
  // No "%" here: GIO looks the program up before it undoes the "%%" escape, so it refuses
  // such an entry, though it is written as desktop entries require.
  const fs::path folder = dir.path / "odd $dir `x` \"q\" \\ ; & 'a'";
  fs::create_directories(folder);
  const fs::path program = folder / "prog";
  const fs::path out = dir.path / "argv.txt";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" << out.string() << ".tmp\"\nmv \""
           << out.string() << ".tmp\" \"" << out.string() << "\"\n";
  }
  fs::permissions(program, fs::perms::owner_all);

  const fs::path entry = dir.path / "test.desktop";
  {
    std::ofstream file(entry);
    file << autostart_entry("Norvo", program.string(), exec_line(program.string(), {"--minimized", "two words"}));
  }
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
  g_object_unref(info);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_file(out), program.string() + "\n--minimized\ntwo words\n");

  // Once the program is gone (the package removed), the desktop no longer takes the entry.
  fs::remove(program);
  EXPECT_EQ(g_desktop_app_info_new_from_filename(entry.c_str()), nullptr);
}

TEST(EntryEnabled, ReadsTheSwitches) {
  struct Case {
    const char* text;
    std::optional<bool> expected;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
      {"[Desktop Entry]\nHidden=maybe\n", true},  // not a boolean: not switched off
      {"[Other]\nHidden=true\n", std::nullopt},
      {"not a desktop entry", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto enabled = entry_enabled(c.text);
    EXPECT_EQ(enabled ? std::optional<bool>(*enabled) : std::nullopt, c.expected) << c.text;
  }
}

TEST(XdgAutostart, EnableDisableAndTheUsersSwitch) {
  TempDir dir;
  const fs::path file = dir.path / "config" / "autostart" / "ru.norvo.desktop.desktop";
  XdgAutostart autostart(file, "Norvo", "/opt/norvo/norvo", {"--minimized"});

  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable());  // creates the missing folders
  EXPECT_EQ(read_file(file),
            "[Desktop Entry]\nType=Application\nName=Norvo\nTryExec=/opt/norvo/norvo\n"
            "Exec=\"/opt/norvo/norvo\" --minimized\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart.is_enabled().value(), true);

  // The user switched it off in the desktop's start-up settings.
  std::ofstream(file, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled().value(), true);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(autostart.disable());  // already gone
  EXPECT_EQ(autostart.is_enabled().value(), false);

  std::ofstream(file) << "garbage";
  EXPECT_FALSE(autostart.is_enabled());
}

// A path that is not UTF-8 cannot be written into a desktop entry: refused, old entry kept.
TEST(XdgAutostart, RefusedEntryKeepsTheOldOne) {
  TempDir dir;
  const fs::path file = dir.path / "autostart" / "ru.norvo.desktop.desktop";
  ASSERT_TRUE(XdgAutostart(file, "Norvo", "/opt/norvo/norvo", {"--minimized"}).enable());
  const std::string before = read_file(file);

  EXPECT_FALSE(XdgAutostart(file, "Norvo", "/opt/\xff\xfe/norvo", {"--minimized"}).enable());
  EXPECT_EQ(read_file(file), before);
}

}  // namespace
}  // namespace norvo::gtk
