#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/files/atomic_file.h"
#include "temp_files.h"

namespace fs = std::filesystem;
using norvo::files::AtomicWriteOptions;
using norvo::files::write_file_atomically;

namespace {

using norvo::testing::TempDir;
using norvo::testing::read_file;


const std::string kOld = "old content";

}  // namespace

TEST(AtomicFile, CreatesAndReplacesWithTheExactBytesLeavingNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path / "state.json";
  const std::string bytes("line\r\nnext\nzero\0byte\x1a end", 26);
  ASSERT_TRUE(write_file_atomically(target, kOld));
  EXPECT_EQ(read_file(target), kOld);
  ASSERT_TRUE(write_file_atomically(target, bytes));
  EXPECT_EQ(read_file(target), bytes) << "binary, no newline translation";
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{"state.json"});
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path / "state.json";
  ASSERT_TRUE(write_file_atomically(target, kOld));

  // The producer stops half way, as a failing serialiser or a full disk would.
  const auto half_written = [](std::ostream& out) {
    out << "{\n  \"main\": {";
    return false;
  };
  EXPECT_FALSE(write_file_atomically(target, half_written));
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{"state.json"});

  // The sync hook sees the complete temporary file beside the target; its failure aborts.
  std::string seen;
  AtomicWriteOptions failing_sync;
  failing_sync.sync = [&](const fs::path& temp) {
    EXPECT_EQ(temp.parent_path(), dir.path);
    EXPECT_NE(temp.filename(), target.filename());
    seen = read_file(temp);
    return false;
  };
  EXPECT_FALSE(write_file_atomically(target, "new content", failing_sync));
  EXPECT_EQ(seen, "new content");
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{"state.json"});
}

TEST(AtomicFile, ParentFoldersAreCreatedOnlyOnRequest) {
  TempDir dir;
  const fs::path target = dir.path / "a" / "b" / "marker";
  EXPECT_FALSE(write_file_atomically(target, "1"));
  EXPECT_FALSE(fs::exists(dir.path / "a"));
  AtomicWriteOptions create;
  create.create_parents = true;
  ASSERT_TRUE(write_file_atomically(target, "1", create));
  EXPECT_EQ(read_file(target), "1");

  // A non-ASCII folder name (a Russian user name in the profile path).
  const fs::path unicode = dir.path / fs::path(u8"Пользователь") / "file";
  ASSERT_TRUE(write_file_atomically(unicode, "x", create));
  EXPECT_EQ(read_file(unicode), "x");
}

TEST(AtomicFile, AFolderAtTheTargetIsAnErrorAndStaysIntact) {
  TempDir dir;
  fs::create_directories(dir.path / "target" / "inner");
  EXPECT_FALSE(write_file_atomically(dir.path / "target", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path / "target" / "inner"));
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{"target"});
  EXPECT_FALSE(write_file_atomically(dir.path / "", "x")) << "no file name";
}

TEST(AtomicFile, ConcurrentWritersLeaveOneCompleteVersion) {
  TempDir dir;
  const fs::path target = dir.path / "state.json";
  std::vector<std::string> versions;
  for (char c = 'a'; c < 'a' + 6; ++c) versions.emplace_back(64 * 1024, c);
  std::vector<std::thread> writers;
  for (const auto& v : versions) {
    writers.emplace_back([&target, &v] {
      for (int i = 0; i < 10; ++i) (void)write_file_atomically(target, v);
    });
  }
  for (auto& t : writers) t.join();
  const std::string final_content = read_file(target);
  EXPECT_NE(std::find(versions.begin(), versions.end(), final_content), versions.end());
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{"state.json"});
}
