// Remembered window geometry: the record, its JSON file and the service that restores a
// window from it, follows the window while it lives and writes the table at exit.
#pragma once

#include <cstddef>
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
#include "os/path.h"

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

// The largest state file read; one record takes about 250 bytes.
inline constexpr std::size_t max_file_bytes = std::size_t{1} << 20;

// Parses the file's text. nullopt when the text is not one JSON object of records, or any
// record lacks one of the ten keys or holds a value of the wrong type (a number out of its
// 32-bit range included): the whole file is rejected then. Unknown keys are ignored. Text
// above max_file_bytes or nested deeper than 64 levels is rejected before it is parsed.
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

// A rectangle in physical screen pixels.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A monitor's area, and its work area (the part not taken by panels and task bars), in
// physical screen pixels. An empty work area stands for the whole monitor.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rect work_area{};
  bool primary = false;  // where the system puts a new window
};

// True when one of the four corners of the rectangle lies on a monitor (left and top edges
// inclusive, right and bottom edges exclusive).
bool any_corner_on_monitor(const WindowRecord& record, const std::vector<MonitorRect>& monitors);

// No window side is restored larger than this, whatever the monitors say (X11 and GTK cut
// windows at 32767, and no monitor is wider than 16K).
inline constexpr std::uint32_t max_restored_side = 16384;

// Where a saved window opens on the present monitors.
struct Placement {
  std::optional<Position> position;  // nullopt: the system places the window
  Size size;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The saved geometry fitted to the monitors:
// - position: only when a corner of the saved rectangle lies on a monitor
//   (any_corner_on_monitor); ("prev_x", "prev_y") for a maximised record, else ("x", "y");
// - the monitor that counts is the one whose work area holds most of the window there, or,
//   when the position is left to the system or no work area holds any of it, the primary
//   monitor (the first when none is marked);
// - size: each side at most that work area's (and max_restored_side), at least `minimum`
//   (the minimum wins over a smaller work area);
// - position again: moved the least so that the whole window lies in that work area (its
//   left and top edges first when it is larger), so its title bar can be reached.
// With no monitors only the size bounds apply. `frame` is how much wider and taller the outer
// window is than its inner area: the work area has to hold the outer window, frame included.
Placement fit_to_monitors(const WindowRecord& record, const std::vector<MonitorRect>& monitors,
                          Size minimum, Size frame = {});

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
  // How much wider and taller the outer window is than its inner area (its frame and title
  // bar); none where the platform places windows by their inner area.
  virtual Size frame_size() const { return {}; }

  [[nodiscard]] virtual bool set_decorations(bool decorated) = 0;
  [[nodiscard]] virtual bool set_position(Position position) = 0;
  [[nodiscard]] virtual bool set_inner_size(Size size) = 0;
  [[nodiscard]] virtual bool maximize() = 0;
  [[nodiscard]] virtual bool set_fullscreen(bool fullscreen) = 0;
};

// The window-state table behind one lock, and the steps that change it. Thread-safe.
class WindowStateStore {
 public:
  // `file_name` is the table's file in the folder given to load and save.
  explicit WindowStateStore(std::uint32_t state_flags = flags::program,
                            std::string file_name = std::string(window_state_file_name));

  const std::string& file_name() const { return file_name_; }

  // Replaces the table with the content of folder/<file name>; an absent folder, a
  // missing, unreadable or invalid file leaves the table empty, as does anything but a
  // regular file of at most max_file_bytes (a folder, a FIFO, a device). Never blocks and
  // never throws. Returns whether a file was used.
  bool load(const std::optional<os::FilePath>& folder);

  // Applies the saved record to a newly created window, fitted to its monitors
  // (fit_to_monitors; `minimum` is the window's minimum inner size in physical pixels), or,
  // when there is none (or only the default record), records the window's present state.
  // A saved size that had to be fitted is replaced in the record by the fitted one.
  void restore(std::string_view label, Window& window, Size minimum = {});

  // Window events. They change nothing for a label that has no record.
  void on_moved(std::string_view label, const Window& window, Position position);
  void on_resized(std::string_view label, const Window& window, Size size);
  void on_close_requested(std::string_view label, const Window& window);

  // Updates every record whose window still exists (lookup returns nullptr for a window that
  // is gone), then writes the table to folder/<file name>, replacing the old file.
  // Returns the write's error; the caller may ignore it.
  Status save(const os::FilePath& folder,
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
