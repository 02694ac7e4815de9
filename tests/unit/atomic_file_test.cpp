#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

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
  const auto half_written = [](norvo::files::OutputFile& out) {
    (void)out.write("{\n  \"main\": {");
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

// The temporary file is always created new: a file, or a link someone put at its name, is
// never opened, truncated or followed.
TEST(AtomicFile, TheWriterNeverOpensAnExistingName) {
  TempDir dir;
  const fs::path existing = dir.path / "existing";
  std::ofstream(existing) << "kept";
  std::vector<fs::path> names{existing};
  std::error_code ec;
  fs::create_symlink(dir.path / "nowhere", dir.path / "dangling", ec);
  if (!ec) names.push_back(dir.path / "dangling");  // Windows allows links only to some users
  for (const auto& name : names) {
    norvo::files::OutputFile out(name);
    EXPECT_FALSE(out.is_open()) << name;
    EXPECT_EQ(out.error(), EEXIST) << name;
    EXPECT_FALSE(out.write("x")) << name;
    EXPECT_FALSE(out.close()) << name;
  }
  EXPECT_EQ(read_file(existing), "kept");
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
}

#ifndef _WIN32
// A write the system refuses half way (here the file size limit, as a full disk would) fails
// the whole write with the system's reason and keeps the old content.
TEST(AtomicFile, ARefusedWriteFailsWithTheSystemsReason) {
  TempDir dir;
  const fs::path target = dir.path / "state.json";
  ASSERT_TRUE(write_file_atomically(target, kOld));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto status = write_file_atomically(target, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, std::error_code(EFBIG, std::generic_category()).message());
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{"state.json"});
}
#endif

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

TEST(AtomicFile, AWriteRemovesOnlyItsTargetsStaleTemporaryFiles) {
  TempDir dir;
  const fs::path target = dir.path / "state.json";
  const auto old_time = fs::file_time_type::clock::now() - norvo::files::stale_temporary_age - std::chrono::minutes(1);
  struct Row {
    std::string name;
    bool old;
    bool removed;
    const char* why;
  };
  const Row rows[] = {
      {"state.json.tmp-0123456789abcdef", true, true, "ours, left by a killed write"},
      {"state.json.tmp-fedcba9876543210", true, true, "another of ours"},
      {"state.json.tmp-00000000000000ff", false, false, "ours but young: a write in progress elsewhere"},
      {"state.json.tmp-ABCDEF0123456789", true, false, "upper case is not our naming"},
      {"state.json.tmp-0123456789abcde", true, false, "15 digits"},
      {"state.json.tmp-0123456789abcdef0", true, false, "17 digits"},
      {"state.json.tmp-0123456789abcdeg", true, false, "not hex"},
      {"other.json.tmp-0123456789abcdef", true, false, "another file's"},
      {"xstate.json.tmp-0123456789abcdef", true, false, "a longer name"},
      {"state.json.bak", true, false, "the user's own file"},
  };
  for (const auto& row : rows) {
    std::ofstream(dir.path / row.name) << "partial";
    if (row.old) fs::last_write_time(dir.path / row.name, old_time);
  }
  // A folder with our naming is not a file we wrote. (Windows' runtime cannot date a folder
  // back; the folder is then young and kept for that reason alone.)
  const fs::path folder = dir.path / "state.json.tmp-aaaaaaaaaaaaaaaa";
  fs::create_directories(folder / "inner");
  std::error_code ec;
  fs::last_write_time(folder, old_time, ec);

  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  for (const auto& row : rows) {
    EXPECT_EQ(fs::exists(dir.path / row.name), !row.removed) << row.name << ": " << row.why;
  }
  EXPECT_TRUE(fs::is_directory(folder / "inner"));

  // Hundreds of interrupted writes do not add up.
  const std::size_t before = dir.entries().size();
  for (int i = 0; i < 300; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "state.json.tmp-%016x", static_cast<unsigned>(0x1000 + i));
    std::ofstream(dir.path / name) << "partial";
    fs::last_write_time(dir.path / name, old_time);
  }
  ASSERT_TRUE(write_file_atomically(target, "newer"));
  EXPECT_EQ(dir.entries().size(), before);
}
