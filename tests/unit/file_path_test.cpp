#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/files.h"
#include "os/path.h"
#include "temp_files.h"

namespace fs = std::filesystem;
using norvo::os::EntryType;
using norvo::os::FilePath;
using norvo::testing::TempDir;

namespace {

FilePath native(const FilePath::value_type* text) { return FilePath(FilePath::string_type(text)); }

}  // namespace

TEST(FilePath, SplitsAndJoinsLikeTheSystem) {
  struct Row {
    const FilePath::value_type* path;
    const FilePath::value_type* filename;
    const FilePath::value_type* parent;
  };
#ifdef _WIN32
  const Row rows[] = {
      {L"C:\\Users\\u\\file.json", L"file.json", L"C:\\Users\\u"},
      {L"C:\\file", L"file", L"C:\\"},
      {L"C:/a//b", L"b", L"C:/a"},
      {L"C:name", L"name", L"C:"},
      {L"C:\\", L"", L"C:\\"},
      {L"dir\\", L"", L"dir"},
      {L"name", L"name", L""},
      {L"\\\\server\\share\\f", L"f", L"\\\\server\\share"},
  };
  EXPECT_EQ((native(L"C:\\a") / "b.json").native(), L"C:\\a\\b.json");
  EXPECT_EQ((native(L"C:") / "b").native(), L"C:b");
  EXPECT_EQ((native(L"C:\\a\\") / L"b").native(), L"C:\\a\\b");
  EXPECT_EQ((native(L"C:\\a") / "Пользователь").native(), L"C:\\a\\Пользователь");
  EXPECT_EQ(native(L"C:\\Пользователь\\\xD800").utf8(), "C:\\Пользователь\\\xEF\xBF\xBD") << "unpaired surrogate";
#else
  const Row rows[] = {
      {"/home/u/file.json", "file.json", "/home/u"},
      {"/file", "file", "/"},
      {"/a//b", "b", "/a"},
      {"/", "", "/"},
      {"dir/", "", "dir"},
      {"name", "name", ""},
      {"a\\b", "a\\b", ""},
  };
  EXPECT_EQ((native("/a") / "b.json").native(), "/a/b.json");
  EXPECT_EQ((native("/a/") / "b").native(), "/a/b");
#endif
  for (const auto& row : rows) {
    const FilePath path = native(row.path);
    EXPECT_EQ(path.filename().native(), row.filename) << path.utf8();
    EXPECT_EQ(path.parent().native(), row.parent) << path.utf8();
  }
  EXPECT_EQ(FilePath() / "b", FilePath::from_utf8("b"));

  // The standard library's path crosses over with the same text.
  const fs::path standard = fs::temp_directory_path() / "x";
  EXPECT_EQ(FilePath(standard), standard);
  EXPECT_EQ(fs::path(FilePath(standard)), standard);
}

TEST(FilePath, FoldersAreCreatedAndListedAndAFileInTheWayIsAnError) {
  TempDir dir;
  const FilePath base(dir.path);
  const FilePath deep = base / "Пользователь" / "a" / "b";
  ASSERT_FALSE(norvo::os::create_folders(deep));
  EXPECT_TRUE(fs::is_directory(fs::path(deep)));
  EXPECT_FALSE(norvo::os::create_folders(deep)) << "an existing folder is success";

  std::ofstream(dir.path / "file") << "x";
  EXPECT_TRUE(norvo::os::create_folders(base / "file")) << "a file in the way";
  EXPECT_TRUE(norvo::os::create_folders(base / "file" / "below"));
  EXPECT_TRUE(fs::is_regular_file(dir.path / "file"));

  EXPECT_EQ(norvo::os::entry_type(base / "file", true), EntryType::regular);
  EXPECT_EQ(norvo::os::entry_type(base / "Пользователь", false), EntryType::folder);
  EXPECT_EQ(norvo::os::entry_type(base / "missing", true), EntryType::none);

  std::ofstream(dir.path / "file.tmp-1") << "x";
  std::error_code ec;
  auto entries = norvo::os::list_folder(base, FilePath::from_utf8("file").native(), ec);
  ASSERT_FALSE(ec);
  std::vector<FilePath::string_type> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<FilePath::string_type>{FilePath::from_utf8("file").native(),
                                                       FilePath::from_utf8("file.tmp-1").native()}));
  norvo::os::list_folder(base / "missing", {}, ec);
  EXPECT_TRUE(ec);

  EXPECT_FALSE(norvo::os::remove_file(base / "file.tmp-1"));
  EXPECT_TRUE(norvo::os::remove_file(base / "file.tmp-1")) << "already gone";
  EXPECT_TRUE(norvo::os::remove_file(base / "Пользователь")) << "a folder is not removed";
  EXPECT_TRUE(fs::is_directory(dir.path / u8"Пользователь"));
}
