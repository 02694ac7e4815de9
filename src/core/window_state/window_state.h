// Remembered window geometry: the record, its JSON file and the service that restores a
// window from it, follows the window while it lives and writes the table at exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace norvo::window_state {

// Which properties are saved and restored.
namespace flags {
inline constexpr std::uint32_t size = 1;         // width, height
inline constexpr std::uint32_t position = 2;     // x, y, prev_x, prev_y
inline constexpr std::uint32_t maximized = 4;
inline constexpr std::uint32_t visible = 8;      // recorded only; this store never shows or hides
inline constexpr std::uint32_t decorations = 16;
inline constexpr std::uint32_t fullscreen = 32;
// What the program uses: everything except visibility.
inline constexpr std::uint32_t program = size | position | maximized | decorations | fullscreen;
}  // namespace flags

inline constexpr std::string_view window_state_file_name = ".window-state.json";

// One window's record, in the order the file lists its members. Sizes are the inner
// (client-area) size, positions the outer window's top-left corner, all in physical pixels.
struct WindowRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// The default record stands for "nothing saved".
inline bool is_default(const WindowRecord& record) { return record == WindowRecord{}; }

// Window label -> record.
using WindowStateTable = std::map<std::string, WindowRecord, std::less<>>;

// Parses the file's text. nullopt when the text is not one JSON object of records, or any
// record lacks one of the ten keys or holds a value of the wrong type (a number out of its
// 32-bit range included): the whole file is rejected then. Unknown keys are ignored.
std::optional<WindowStateTable> parse_window_state(std::string_view text);

// The file's text: two-space indentation, members of a record in their fixed order, labels
// in sorted order, no line feed after the final "}". An empty table is "{}".
std::string serialize_window_state(const WindowStateTable& table);

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A monitor's area in physical screen pixels.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// True when one of the four corners of the rectangle lies on a monitor (left and top edges
// inclusive, right and bottom edges exclusive).
bool any_corner_on_monitor(const WindowRecord& record, const std::vector<MonitorRect>& monitors);

// What the store needs of a platform window. Queries return nullopt when the platform cannot
// answer; setters return false on failure. The queries must not call back into the store;
// the setters may (the store holds no lock while it calls them).
class Window {
 public:
  virtual ~Window() = default;
  virtual std::optional<Size> inner_size() const = 0;
  virtual std::optional<Position> outer_position() const = 0;
  virtual std::optional<bool> is_maximized() const = 0;
  virtual std::optional<bool> is_minimized() const = 0;
  virtual std::optional<bool> is_decorated() const = 0;
  virtual std::optional<bool> is_fullscreen() const = 0;
  virtual std::vector<MonitorRect> monitors() const = 0;

  virtual bool set_decorations(bool decorated) = 0;
  virtual bool set_position(Position position) = 0;
  virtual bool set_inner_size(Size size) = 0;
  virtual bool maximize() = 0;
  virtual bool set_fullscreen(bool fullscreen) = 0;
};

// The window-state table behind one lock, and the steps that change it. Thread-safe.
class WindowStateStore {
 public:
  // `file_name` is the table's file in the folder given to load and save.
  explicit WindowStateStore(std::uint32_t state_flags = flags::program,
                            std::string file_name = std::string(window_state_file_name));

  const std::string& file_name() const { return file_name_; }

  // Replaces the table with the content of folder/<file name>; an absent folder, a
  // missing, unreadable or invalid file leaves the table empty. Returns whether a file was used.
  bool load(const std::optional<std::filesystem::path>& folder);

  // Applies the saved record to a newly created window, or, when there is none (or only the
  // default record), records the window's present state.
  void restore(std::string_view label, Window& window);

  // Window events. They change nothing for a label that has no record.
  void on_moved(std::string_view label, const Window& window, Position position);
  void on_resized(std::string_view label, const Window& window, Size size);
  void on_close_requested(std::string_view label, const Window& window);

  // Updates every record whose window still exists (lookup returns nullptr for a window that
  // is gone), then writes the table to folder/<file name>, replacing the old file.
  // Returns the write's error; the caller may ignore it.
  Status save(const std::filesystem::path& folder,
                       const std::function<const Window*(std::string_view label)>& lookup);

  WindowStateTable snapshot() const;
  void set_table(WindowStateTable table);

 private:
  void update_from_window(WindowRecord& record, const Window& window) const;

  const std::uint32_t flags_;
  const std::string file_name_;
  mutable std::mutex mutex_;
  WindowStateTable table_;
};

}  // namespace norvo::window_state
