#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/window_state/window_state.h"
#include "temp_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace norvo::window_state;

namespace {

using norvo::testing::TempDir;
using norvo::testing::read_file;


void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A window that behaves like a desktop one: maximising or minimising moves and resizes it and
// reports those events to the store, as a shell would.
class FakeWindow final : public Window {
 public:
  Size size{1200, 800};
  Position pos{40, 30};
  bool maximized = false;
  bool minimized = false;
  bool decorated = true;
  bool fullscreen = false;
  std::vector<MonitorRect> screens{{0, 0, 1920, 1080}};
  std::vector<std::string> calls;
  std::string failing;  // the setter that fails, by name

  std::optional<Size> inner_size() const override { return size; }
  std::optional<Position> outer_position() const override { return pos; }
  std::optional<bool> is_maximized() const override { return maximized; }
  std::optional<bool> is_minimized() const override { return minimized; }
  std::optional<bool> is_decorated() const override { return decorated; }
  std::optional<bool> is_fullscreen() const override { return fullscreen; }
  std::vector<MonitorRect> monitors() const override { return screens; }

  bool set_decorations(bool on) override {
    return call("decorations " + std::to_string(on)) && (decorated = on, true);
  }
  bool set_position(Position p) override {
    return call("position " + std::to_string(p.x) + "," + std::to_string(p.y)) && (pos = p, true);
  }
  bool set_inner_size(Size s) override {
    return call("size " + std::to_string(s.width) + "x" + std::to_string(s.height)) &&
           (size = s, true);
  }
  bool maximize() override { return call("maximize") && (maximized = true, true); }
  bool set_fullscreen(bool on) override {
    return call("fullscreen " + std::to_string(on)) && (fullscreen = on, true);
  }

  // User actions, with the events a shell reports for them.
  void user_move(WindowStateStore& store, Position p) {
    pos = p;
    store.on_moved("main", *this, p);
  }
  void user_resize(WindowStateStore& store, Size s) {
    size = s;
    store.on_resized("main", *this, s);
  }
  void user_maximize(WindowStateStore& store) {
    maximized = true;
    user_move(store, {-8, -8});
    user_resize(store, {1920, 1017});
  }
  void user_minimize(WindowStateStore& store) {
    minimized = true;
    user_move(store, {-32000, -32000});
    user_resize(store, {0, 0});
  }

 private:
  bool call(std::string what) {
    const bool fail = what.rfind(failing, 0) == 0 && !failing.empty();
    calls.push_back(std::move(what));
    return !fail;
  }
};

const char* const kValidFile = R"({
  "main": {
    "width": 800,
    "height": 600,
    "x": -10,
    "y": 20,
    "prev_x": 30,
    "prev_y": 40,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})";

const WindowRecord kValidRecord{800, 600, -10, 20, 30, 40, true, true, false, false};

std::string with_member(const std::string& key, const std::string& json_value) {
  // kValidFile with one member's value replaced, or the member removed when json_value is "".
  std::string text = kValidFile;
  const std::string needle = "\"" + key + "\": ";
  const auto start = text.find(needle);
  const auto end = text.find_first_of(",\n", start + needle.size());
  if (json_value.empty()) {
    const auto line_start = text.rfind('\n', start);
    const auto line_end = text.find('\n', start);
    text.erase(line_start, line_end - line_start);
  } else {
    text.replace(start + needle.size(), end - start - needle.size(), json_value);
  }
  return text;
}

}  // namespace

TEST(WindowStateFile, ParsesAValidFile) {
  const auto table = parse_window_state(kValidFile);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ(table->at("main"), kValidRecord);
}

TEST(WindowStateFile, RejectsTheWholeFileOnAMissingKeyOrWrongType) {
  struct Case {
    std::string text;
    const char* why;
  };
  const std::vector<Case> cases = {
      {with_member("prev_y", ""), "prev_y missing"},
      {with_member("width", ""), "width missing"},
      {with_member("width", "\"800\""), "width as a string"},
      {with_member("width", "-1"), "negative width"},
      {with_member("width", "4294967296"), "width above the unsigned 32-bit range"},
      {with_member("height", "600.0"), "a float is not an integer"},
      {with_member("height", "6e2"), "exponent form is a float"},
      {with_member("x", "2147483648"), "x above the signed 32-bit range"},
      {with_member("y", "-2147483649"), "y below the signed 32-bit range"},
      {with_member("prev_x", "18446744073709551616"), "beyond 64 bits"},
      {with_member("maximized", "1"), "number for a boolean"},
      {with_member("visible", "null"), "null for a boolean"},
      {with_member("decorated", "\"true\""), "string for a boolean"},
      {R"({"main": []})", "record not an object"},
      {R"({"main": {}})", "empty record"},
      {R"([])", "top level not an object"},
      {R"({"main": )", "truncated"},
      {"", "empty file"},
      {std::string(kValidFile) + " {}", "trailing content"},
      {R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,)"
       R"( "maximized": false, "visible": true, "decorated": true, "fullscreen": false},)"
       R"( "other": {"width": 1}})",
       "one bad record spoils the others"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_window_state(c.text)) << c.why << "\n" << c.text;
  }
}

TEST(WindowStateFile, AcceptsRangeLimitsEmptyTableAndUnknownKeys) {
  const auto limits = parse_window_state(
      R"({"a": {"width": 4294967295, "height": 0, "x": -2147483648, "y": 2147483647,)"
      R"( "prev_x": 0, "prev_y": -0, "maximized": false, "visible": false, "decorated": true,)"
      R"( "fullscreen": true, "extra": [1, 2]}})");
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->at("a"), (WindowRecord{4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, false,
                                           false, true, true}));
  const auto empty = parse_window_state(" {} ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(WindowStateFile, WritesTheExactLayout) {
  WindowStateTable table{{"main", kValidRecord},
                         {"b", WindowRecord{1, 2, 3, 4, 5, 6, false, true, true, true}}};
  EXPECT_EQ(serialize_window_state(table),
            "{\n"
            "  \"b\": {\n"
            "    \"width\": 1,\n"
            "    \"height\": 2,\n"
            "    \"x\": 3,\n"
            "    \"y\": 4,\n"
            "    \"prev_x\": 5,\n"
            "    \"prev_y\": 6,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": true\n"
            "  },\n" +
                std::string(kValidFile).substr(2));
  EXPECT_EQ(serialize_window_state({{"main", kValidRecord}}), kValidFile);
  EXPECT_EQ(serialize_window_state({}), "{}");
  // Labels are JSON strings.
  const WindowStateTable odd{{"a\"b\\c\n", WindowRecord{}}};
  EXPECT_EQ(parse_window_state(serialize_window_state(odd)), odd);
}

TEST(WindowStateFile, DefaultRecordIsAllZeroVisibleAndDecorated) {
  EXPECT_TRUE(is_default(WindowRecord{0, 0, 0, 0, 0, 0, false, true, true, false}));
  EXPECT_FALSE(is_default(WindowRecord{0, 0, 0, 0, 0, 0, false, false, true, false}));
  EXPECT_EQ(flags::program, 55u);
}

TEST(WindowStateRestore, CornerOnAMonitorUsesInclusiveLeftTopAndExclusiveRightBottom) {
  const std::vector<MonitorRect> screens{{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  struct Case {
    std::int32_t x, y;
    std::uint32_t w, h;
    bool on;
    const char* why;
  };
  const Case cases[] = {
      {100, 100, 800, 600, true, "inside"},
      {-8, -8, 800, 600, true, "maximised window: top-left off, bottom-right on"},
      {-800, -600, 800, 600, true, "bottom-right corner exactly at the top-left edge"},
      {-800, -600, 799, 600, false, "one pixel short of the monitor"},
      {1920 + 1280, 0, 10, 10, false, "left edge on the second monitor's right edge"},
      {3300, 900, 100, 100, false, "below the second monitor, right of the first"},
      {1000, 1080, 100, 100, false, "top edge on the first monitor's bottom edge"},
      {2000, -200, 10, 10, true, "second monitor's top edge"},
      {-5000, -5000, 100, 100, false, "removed monitor"},
      {INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, false, "no overflow"},
  };
  for (const auto& c : cases) {
    WindowRecord r;
    r.x = c.x;
    r.y = c.y;
    r.width = c.w;
    r.height = c.h;
    EXPECT_EQ(any_corner_on_monitor(r, screens), c.on) << c.why;
  }
  EXPECT_FALSE(any_corner_on_monitor(kValidRecord, {}));
}

TEST(WindowStateRestore, AppliesTheSavedRecordInOrder) {
  WindowStateStore store;
  store.set_table({{"main", WindowRecord{800, 600, 100, 50, 7, 8, false, true, false, true}}});
  FakeWindow w;
  store.restore("main", w);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"decorations 0", "position 100,50", "size 800x600",
                                               "fullscreen 1"}));
}

TEST(WindowStateRestore, FirstFailingStepEndsTheRestore) {
  const WindowRecord saved{800, 600, 100, 50, 7, 8, true, true, true, false};
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"decorations", {"decorations 1"}},
      {"position", {"decorations 1", "position 7,8"}},
      {"size", {"decorations 1", "position 7,8", "size 800x600"}},
      {"maximize", {"decorations 1", "position 7,8", "size 800x600", "maximize"}},
  };
  for (const auto& [failing, expected] : cases) {
    WindowStateStore store;
    store.set_table({{"main", saved}});
    FakeWindow w;
    w.failing = failing;
    store.restore("main", w);
    EXPECT_EQ(w.calls, expected) << failing;
    EXPECT_EQ(store.snapshot().at("main"), saved) << "restore leaves the record alone";
  }
}

TEST(WindowStateRestore, OffScreenPositionKeepsTheSystemPositionButGetsTheSavedSize) {
  WindowStateStore store;
  store.set_table({{"main", WindowRecord{900, 700, -3000, 200, -3000, 200, false, true, true, false}}});
  FakeWindow w;
  store.restore("main", w);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"decorations 1", "size 900x700", "fullscreen 0"}));
  EXPECT_EQ(w.pos, (Position{40, 30}));
  EXPECT_EQ(w.size, (Size{900, 700}));
}

TEST(WindowStateRestore, NoRecordOrDefaultRecordStartsFromTheWindowsPresentState) {
  for (const bool with_default : {false, true}) {
    WindowStateStore store;
    if (with_default) store.set_table({{"main", WindowRecord{}}});
    FakeWindow w;
    w.decorated = false;
    store.restore("main", w);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(store.snapshot().at("main"),
              (WindowRecord{1200, 800, 40, 30, 40, 30, false, true, false, false}));
  }
}

TEST(WindowStateFollow, MovesKeepThePreviousPositionAndResizesOnlyANormalWindow) {
  WindowStateStore store;
  FakeWindow w;
  store.restore("main", w);
  w.user_move(store, {100, 110});
  w.user_move(store, {200, 210});
  w.user_resize(store, {640, 480});
  auto r = store.snapshot().at("main");
  EXPECT_EQ((Position{r.prev_x, r.prev_y}), (Position{100, 110}));
  EXPECT_EQ((Position{r.x, r.y}), (Position{200, 210}));
  EXPECT_EQ((Size{r.width, r.height}), (Size{640, 480}));

  // Events for a window the store does not follow change nothing.
  FakeWindow other;
  store.on_moved("other", other, {1, 1});
  EXPECT_EQ(store.snapshot().count("other"), 0u);
}

TEST(WindowStateLifecycle, MaximiseThenExitRecordsTheNormalGeometryAndRestoresIt) {
  TempDir dir;
  {
    WindowStateStore store;
    ASSERT_FALSE(store.load(dir.path));
    FakeWindow w;
    store.restore("main", w);
    w.user_move(store, {100, 120});
    w.user_resize(store, {800, 600});
    w.user_maximize(store);
    ASSERT_TRUE(store.save(dir.path, [&](std::string_view) { return &w; }));
  }
  EXPECT_EQ(read_file(dir.path / ".window-state.json"),
            serialize_window_state({{"main", WindowRecord{800, 600, -8, -8, 100, 120, true, true,
                                                          true, false}}}));

  WindowStateStore next;
  ASSERT_TRUE(next.load(dir.path));
  FakeWindow w;
  next.restore("main", w);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"decorations 1", "position 100,120",
                                               "size 800x600", "maximize", "fullscreen 0"}));
}

TEST(WindowStateLifecycle, MinimiseThenExitKeepsTheLastNormalGeometry) {
  TempDir dir;
  WindowStateStore store;
  FakeWindow w;
  store.restore("main", w);
  w.user_move(store, {300, 200});
  w.user_resize(store, {1000, 700});
  w.user_minimize(store);
  store.on_close_requested("main", w);
  ASSERT_TRUE(store.save(dir.path, [&](std::string_view) { return &w; }));
  const auto saved = parse_window_state(read_file(dir.path / ".window-state.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main"), (WindowRecord{1000, 700, 300, 200, 40, 30, false, true, true, false}));
}

TEST(WindowStateLifecycle, CloseAndSaveReadTheNormalWindowAndSkipWindowsThatAreGone) {
  TempDir dir;
  WindowStateStore store;
  FakeWindow w;
  store.restore("main", w);
  store.set_table({{"main", store.snapshot().at("main")},
                   {"gone", WindowRecord{5, 5, 5, 5, 5, 5, false, true, true, false}}});
  // The shell moved and resized without reporting it; close reads the window itself.
  w.pos = {11, 12};
  w.size = {0, 500};  // a zero side is never stored
  w.fullscreen = true;
  store.on_close_requested("main", w);
  EXPECT_EQ(store.snapshot().at("main"),
            (WindowRecord{1200, 800, 11, 12, 40, 30, false, true, true, true}));

  w.size = {700, 500};
  ASSERT_TRUE(store.save(dir.path / "new" / "folder",
                          [&](std::string_view label) { return label == "main" ? &w : nullptr; }));
  const auto saved = parse_window_state(read_file(dir.path / "new" / "folder" / ".window-state.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main").width, 700u);
  EXPECT_EQ(saved->at("gone"), (WindowRecord{5, 5, 5, 5, 5, 5, false, true, true, false}));
}

TEST(WindowStateLifecycle, AFileMissingPrevYIsIgnoredWhole) {
  TempDir dir;
  write_file(dir.path / ".window-state.json", with_member("prev_y", ""));
  WindowStateStore store;
  EXPECT_FALSE(store.load(dir.path));
  FakeWindow w;
  store.restore("main", w);
  EXPECT_TRUE(w.calls.empty()) << "the window keeps the size it was created with";
  EXPECT_EQ(store.snapshot().at("main").width, 1200u);

  // A valid file is used; no folder means an empty table.
  write_file(dir.path / ".window-state.json", kValidFile);
  EXPECT_TRUE(store.load(dir.path));
  EXPECT_EQ(store.snapshot().at("main"), kValidRecord);
  EXPECT_FALSE(store.load(std::nullopt));
  EXPECT_TRUE(store.snapshot().empty());
}

TEST(WindowStateLifecycle, AFailedSaveReportsItsErrorAndDisturbsNothing) {
  TempDir dir;
  write_file(dir.path / "blocker", "x");  // a file where the folder should be
  WindowStateStore store;
  store.set_table({{"main", kValidRecord}});
  EXPECT_FALSE(store.save(dir.path / "blocker", nullptr));

  fs::create_directories(dir.path / ".window-state.json" / "occupied");  // a folder in the way
  EXPECT_FALSE(store.save(dir.path, nullptr));
  EXPECT_TRUE(fs::is_directory(dir.path / ".window-state.json" / "occupied"));
}

TEST(WindowStateLifecycle, AnythingButASmallValidRegularFileGivesTheDefaults) {
  // Each row puts something at the file's place; loading must return at once with an empty
  // table (no exception, no wait for a writer, no endless read).
  const auto padded = [](std::size_t size) {
    std::string text = kValidFile;
    text.append(size - text.size(), ' ');
    return text;
  };
  const auto deep_extra = [](std::size_t depth) {
    std::string text = kValidFile;
    text.insert(text.find("\"width\""),
                "\"extra\": " + std::string(depth, '[') + std::string(depth, ']') + ",\n    ");
    return text;
  };
  struct Row {
    const char* why;
    std::function<bool(const fs::path&)> place;  // false: the row cannot be set up here
    bool used = false;
  };
  const Row rows[] = {
      {"nothing there", [](const fs::path&) { return true; }},
      {"a folder", [](const fs::path& p) { return fs::create_directories(p / "inner"); }},
      {"a file of exactly 1 MiB is used", [&](const fs::path& p) { return write_file(p, padded(1 << 20)), true; },
       true},
      {"a file one byte over 1 MiB", [&](const fs::path& p) { return write_file(p, padded((1 << 20) + 1)), true; }},
      {"50 MB of '['", [](const fs::path& p) { return write_file(p, std::string(50'000'000, '[')), true; }},
      {"a record with 62 more levels is used", [&](const fs::path& p) { return write_file(p, deep_extra(62)), true; },
       true},
      {"a record with 63 more levels", [&](const fs::path& p) { return write_file(p, deep_extra(63)), true; }},
      {"bytes that are not UTF-8 JSON", [](const fs::path& p) { return write_file(p, "\xff\xfe{"), true; }},
#ifndef _WIN32
      {"a FIFO without a writer", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a link to an endless device",
       [](const fs::path& p) { return fs::create_symlink("/dev/zero", p), true; }},
      {"a link to a terminal-like device",
       [](const fs::path& p) { return fs::create_symlink("/dev/null", p), true; }},
      {"a link to nowhere", [](const fs::path& p) { return fs::create_symlink(p.string() + ".gone", p), true; }},
      {"a link to itself", [](const fs::path& p) { return fs::create_symlink(p, p), true; }},
#ifdef __linux__
      {"a regular file whose read fails (EIO)",
       [](const fs::path& p) { return fs::create_symlink("/proc/self/mem", p), true; }},
#endif
      {"a file we may not read",
       [](const fs::path& p) {
         write_file(p, kValidFile);
         fs::permissions(p, fs::perms::none);
         return ::access(p.c_str(), R_OK) != 0;  // root reads it anyway
       }},
#endif
  };
  for (const auto& row : rows) {
    TempDir dir;
    const fs::path file = dir.path / ".window-state.json";
    if (!row.place(file)) {
      std::cout << "[  SKIPPED ] " << row.why << " (cannot be arranged here)\n";
      continue;
    }
    WindowStateStore store;
    store.set_table({{"old", kValidRecord}});
    EXPECT_EQ(store.load(dir.path), row.used) << row.why;
    if (row.used) {
      EXPECT_EQ(store.snapshot(), (WindowStateTable{{"main", kValidRecord}})) << row.why;
    } else {
      EXPECT_TRUE(store.snapshot().empty()) << row.why;
    }
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_all, ec);
  }
}

TEST(WindowStateRestore, SavedGeometryIsFittedToTheMonitorsWorkAreas) {
  // 1920x1080 with a 40-pixel panel at the top; a second monitor to its right, taller,
  // without a work area of its own (the whole monitor counts).
  const std::vector<MonitorRect> two{{0, 0, 1920, 1080, {0, 40, 1920, 1040}}, {1920, -200, 1280, 1400}};
  const Size min{420, 500};
  struct Row {
    WindowRecord saved;
    std::vector<MonitorRect> monitors;
    Placement expected;
    const char* why;
    Size frame{};  // outer minus inner size
  };
  const auto rec = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, bool maximized = false,
                      std::int32_t px = 0, std::int32_t py = 0) {
    return WindowRecord{w, h, x, y, px, py, maximized, true, true, false};
  };
  const Row rows[] = {
      {rec(100, 100, 800, 600), two, {Position{100, 100}, {800, 600}}, "fits: unchanged"},
      {rec(100, 100, 65536, 600), two, {Position{0, 100}, {1920, 600}}, "65536 wide: the work area's width"},
      {rec(100, 100, 32767, 32767), two, {Position{0, 40}, {1920, 1040}}, "32767 square: the whole work area"},
      {rec(100, 100, 4294967295u, 4294967295u), {}, {std::nullopt, {16384, 16384}}, "no monitors: the fixed cap"},
      {rec(100, 100, 100, 50), two, {Position{100, 100}, {420, 500}}, "smaller than the minimum"},
      {rec(0, 0, 800, 600), {{0, 0, 400, 300}}, {Position{0, 0}, {420, 500}}, "the minimum wins over a small screen"},
      {rec(1500, 300, 800, 600), {two[0]}, {Position{1120, 300}, {800, 600}}, "off the right edge: moved in"},
      {rec(300, 0, 800, 600), two, {Position{300, 40}, {800, 600}}, "title bar under the panel: moved down"},
      {rec(-300, -500, 800, 600), two, {Position{0, 40}, {800, 600}}, "only a corner on screen"},
      {rec(2200, -100, 900, 1300), two, {Position{2200, -100}, {900, 1300}}, "on the taller second monitor"},
      {rec(1800, 100, 800, 600), two, {Position{1920, 100}, {800, 600}}, "mostly on the second: moved onto it"},
      {rec(1800, 100, 3000, 2000), two, {Position{1920, -200}, {1280, 1400}}, "too large for the second"},
      {rec(-8, -8, 800, 600, true, 1700, 900), two, {Position{1920, 600}, {800, 600}},
       "maximised: the normal position, fitted to the monitor holding most of it"},
      {rec(-5000, -5000, 65536, 900), two, {std::nullopt, {1920, 900}},
       "off every monitor: the system places it, sized for the first"},
      {rec(-5000, -5000, 65536, 1900), {two[0], {1920, -200, 1280, 1400, {}, true}}, {std::nullopt, {1280, 1400}},
       "off every monitor: sized for the primary one"},
      {rec(100, 100, 65536, 600), {two[0], {1920, -200, 1280, 1400, {}, true}}, {Position{0, 100}, {1920, 600}},
       "on screen: the monitor holding it counts, not the primary"},
      {rec(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX), two, {std::nullopt, {1920, 1040}}, "no overflow"},
      {rec(-100'000, 100, 100'500, 600), two, {Position{0, 100}, {1920, 600}},
       "far left, its right edge on screen"},
      {rec(10, 10, 800, 600), {{0, 0, 0, 0}, {0, 0, 1024, 768}}, {Position{10, 10}, {800, 600}},
       "an empty monitor is passed over"},
      // With a frame, the outer window has to fit: inner edges at the work area's edges put
      // the frame off screen.
      {rec(1120, 480, 800, 600), two, {Position{1104, 441}, {800, 600}}, "frame: moved in by its width", {16, 39}},
      {rec(100, 100, 32767, 32767), two, {Position{0, 40}, {1904, 1001}}, "frame: inner size leaves room", {16, 39}},
      {rec(1800, 100, 100, 600), two, {Position{1920, 100}, {420, 600}}, "frame counts for the monitor", {200, 0}},
  };
  for (const auto& row : rows) {
    const Placement got = fit_to_monitors(row.saved, row.monitors, min, row.frame);
    EXPECT_EQ(got, row.expected) << row.why << ": got "
                                 << (got.position ? std::to_string(got.position->x) + "," +
                                                        std::to_string(got.position->y)
                                                  : std::string("no position"))
                                 << " " << got.size.width << "x" << got.size.height;
  }
}

TEST(WindowStateLifecycle, ASavedWidthOf65536RestoresWithinTheMonitorAndIsNotSavedAgain) {
  TempDir dir;
  write_file(dir.path / ".window-state.json", with_member("width", "65536"));
  WindowStateStore store;
  ASSERT_TRUE(store.load(dir.path));
  FakeWindow w;
  w.screens = {{0, 0, 1920, 1080, {0, 0, 1920, 1050}}};
  store.restore("main", w, {420, 500});
  // No corner of the saved rectangle is on the monitor, so the system places the window.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"decorations 0", "size 1920x600", "maximize", "fullscreen 0"}));
  // Exit while maximised: size is not read from the window, and the fitted one is written.
  w.maximized = true;
  ASSERT_TRUE(store.save(dir.path, [&](std::string_view) { return &w; }));
  const auto saved = parse_window_state(read_file(dir.path / ".window-state.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main").width, 1920u);
}
