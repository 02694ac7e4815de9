#include "core/window_state/window_state.h"

#include <algorithm>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/files/atomic_file.h"
#include "core/files/bounded_read.h"
#include "core/json/bounded.h"

namespace norvo::window_state {

namespace {

using Json = nlohmann::json;

std::optional<std::int64_t> json_integer(const Json& value) {
  // Only JSON integers count: 1.0 or 1e3 are floats and so the wrong type.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool read_u32(const Json& object, const char* key, std::uint32_t& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  const auto n = json_integer(*it);
  if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(*n);
  return true;
}

bool read_i32(const Json& object, const char* key, std::int32_t& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  const auto n = json_integer(*it);
  if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
      *n > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  out = static_cast<std::int32_t>(*n);
  return true;
}

bool read_bool(const Json& object, const char* key, bool& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowRecord> read_record(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  WindowRecord r;
  const bool ok = read_u32(object, "width", r.width) && read_u32(object, "height", r.height) &&
                  read_i32(object, "x", r.x) && read_i32(object, "y", r.y) &&
                  read_i32(object, "prev_x", r.prev_x) && read_i32(object, "prev_y", r.prev_y) &&
                  read_bool(object, "maximized", r.maximized) &&
                  read_bool(object, "visible", r.visible) &&
                  read_bool(object, "decorated", r.decorated) &&
                  read_bool(object, "fullscreen", r.fullscreen);
  if (!ok) return std::nullopt;
  return r;
}

std::string json_string(std::string_view text) {
  // Labels come from our own code, but an invalid byte must not stop the save.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* boolean(bool b) { return b ? "true" : "false"; }

bool contains(const MonitorRect& m, std::int64_t px, std::int64_t py) {
  const std::int64_t left = m.x;
  const std::int64_t top = m.y;
  return px >= left && px < left + m.width && py >= top && py < top + m.height;
}

std::optional<Rect> work_area_of(const MonitorRect& m) {
  if (m.work_area.width > 0 && m.work_area.height > 0) return m.work_area;
  if (m.width > 0 && m.height > 0) return Rect{m.x, m.y, m.width, m.height};
  return std::nullopt;
}

// Area of the window (sides at most max_restored_side, so the product fits) inside `area`.
std::int64_t overlap(const Rect& area, Position at, Size size) {
  const std::int64_t left = std::max<std::int64_t>(area.x, at.x);
  const std::int64_t top = std::max<std::int64_t>(area.y, at.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.x} + area.width, std::int64_t{at.x} + size.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{area.y} + area.height, std::int64_t{at.y} + size.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// The outer size of a window of inner size `inner`, each side at most max_restored_side more.
Size outer(Size inner, Size frame) {
  return {inner.width + std::min(frame.width, max_restored_side), inner.height + std::min(frame.height, max_restored_side)};
}

// The start of a span of `length` moved the least to lie within the area's span; its start
// when it is longer.
std::int32_t fit_span(std::int32_t start, std::uint32_t length, std::int32_t area_start,
                      std::uint32_t area_length) {
  const std::int64_t low = area_start;
  const std::int64_t high = length >= area_length ? low : low + area_length - length;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(start, low, high));
}

}  // namespace

std::optional<WindowStateTable> parse_window_state(std::string_view text) {
  const auto root = json::parse(text, {.max_bytes = max_file_bytes, .max_depth = 64});
  if (!root || !root->is_object()) return std::nullopt;
  WindowStateTable table;
  for (const auto& [label, value] : root->items()) {
    auto record = read_record(value);
    if (!record) return std::nullopt;
    table.insert_or_assign(label, *record);
  }
  return table;
}

std::string serialize_window_state(const WindowStateTable& table) {
  if (table.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [label, r] : table) {
    if (!first) out += ",\n";
    first = false;
    out += "  " + json_string(label) + ": {\n";
    const auto field = [&out](const char* name, const std::string& value, bool last = false) {
      out += "    \"";
      out += name;
      out += "\": ";
      out += value;
      out += last ? "\n" : ",\n";
    };
    field("width", std::to_string(r.width));
    field("height", std::to_string(r.height));
    field("x", std::to_string(r.x));
    field("y", std::to_string(r.y));
    field("prev_x", std::to_string(r.prev_x));
    field("prev_y", std::to_string(r.prev_y));
    field("maximized", boolean(r.maximized));
    field("visible", boolean(r.visible));
    field("decorated", boolean(r.decorated));
    field("fullscreen", boolean(r.fullscreen), true);
    out += "  }";
  }
  out += "\n}";
  return out;
}

bool any_corner_on_monitor(const WindowRecord& r, const std::vector<MonitorRect>& monitors) {
  const std::int64_t left = r.x;
  const std::int64_t top = r.y;
  const std::int64_t right = left + r.width;
  const std::int64_t bottom = top + r.height;
  for (const auto& m : monitors) {
    if (contains(m, left, top) || contains(m, right, top) || contains(m, left, bottom) ||
        contains(m, right, bottom)) {
      return true;
    }
  }
  return false;
}

Placement fit_to_monitors(const WindowRecord& r, const std::vector<MonitorRect>& monitors,
                          Size minimum, Size frame) {
  const bool keep_position = any_corner_on_monitor(r, monitors);
  const Position saved = r.maximized ? Position{r.prev_x, r.prev_y} : Position{r.x, r.y};
  Size size{std::min(r.width, max_restored_side), std::min(r.height, max_restored_side)};

  // The primary monitor (else the first), unless another holds more of the window.
  std::optional<Rect> area;
  bool primary = false;
  for (const auto& monitor : monitors) {
    if (const auto candidate = work_area_of(monitor); candidate && (!area || (monitor.primary && !primary))) {
      area = candidate;
      primary = monitor.primary;
    }
  }
  if (keep_position) {
    std::int64_t most = 0;
    for (const auto& monitor : monitors) {
      const auto candidate = work_area_of(monitor);
      if (!candidate) continue;
      if (const auto held = overlap(*candidate, saved, outer(size, frame)); held > most) {
        most = held;
        area = candidate;
      }
    }
  }

  if (area) {
    size.width = std::min(size.width, area->width - std::min(area->width, frame.width));
    size.height = std::min(size.height, area->height - std::min(area->height, frame.height));
  }
  size.width = std::max(size.width, minimum.width);
  size.height = std::max(size.height, minimum.height);

  Placement placement{std::nullopt, size};
  if (keep_position) {
    placement.position = saved;
    if (area) {
      const Size whole = outer(size, frame);
      placement.position = Position{fit_span(saved.x, whole.width, area->x, area->width),
                                    fit_span(saved.y, whole.height, area->y, area->height)};
    }
  }
  return placement;
}

WindowStateStore::WindowStateStore(std::uint32_t state_flags, std::string file_name)
    : flags_(state_flags), file_name_(std::move(file_name)) {}

bool WindowStateStore::load(const std::optional<os::FilePath>& folder) {
  std::optional<WindowStateTable> table;
  if (folder) {
    // Whatever is found there, the program starts: with the defaults when it is not a small
    // regular file holding a valid table.
    try {
      if (const auto text = files::read_small_regular_file(*folder / file_name_, max_file_bytes)) {
        table = parse_window_state(*text);
      }
    } catch (...) {
      table.reset();
    }
  }
  std::lock_guard lock(mutex_);
  table_ = table ? std::move(*table) : WindowStateTable{};
  return table.has_value();
}

void WindowStateStore::restore(std::string_view label, Window& window, Size minimum) {
  std::optional<WindowRecord> saved;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = table_.find(label); it != table_.end() && !is_default(it->second)) {
      saved = it->second;
    }
  }

  if (saved) {
    const WindowRecord& r = *saved;
    const Placement placement = fit_to_monitors(r, window.monitors(), minimum, window.frame_size());
    if ((flags_ & flags::size) && placement.size != Size{r.width, r.height}) {
      // The fitted size replaces one no monitor can show, so that a maximised window, whose
      // size is not read back, does not write the old one again at exit.
      std::lock_guard lock(mutex_);
      if (const auto it = table_.find(label); it != table_.end() && it->second == r) {
        it->second.width = placement.size.width;
        it->second.height = placement.size.height;
      }
    }

    // Applied without the lock: a setter may report a move or resize synchronously.
    if ((flags_ & flags::decorations) && !window.set_decorations(r.decorated)) return;
    if ((flags_ & flags::position) && placement.position && !window.set_position(*placement.position)) {
      return;
    }
    if ((flags_ & flags::size) && !window.set_inner_size(placement.size)) return;
    if ((flags_ & flags::maximized) && r.maximized && !window.maximize()) return;
    if ((flags_ & flags::fullscreen) && !window.set_fullscreen(r.fullscreen)) return;
    return;
  }

  // Nothing saved: start following the window from where it is now.
  WindowRecord r;
  if (const auto size = window.inner_size()) {
    r.width = size->width;
    r.height = size->height;
  }
  if (const auto pos = window.outer_position()) {
    r.x = r.prev_x = pos->x;
    r.y = r.prev_y = pos->y;
  }
  r.maximized = window.is_maximized().value_or(false);
  r.decorated = window.is_decorated().value_or(true);
  r.fullscreen = window.is_fullscreen().value_or(false);
  std::lock_guard lock(mutex_);
  table_.insert_or_assign(std::string(label), r);
}

void WindowStateStore::on_moved(std::string_view label, const Window& window, Position position) {
  if (!(flags_ & flags::position)) return;
  std::lock_guard lock(mutex_);
  const auto it = table_.find(label);
  if (it == table_.end()) return;
  // A minimised window's moves (Windows parks it far off screen) are not its geometry; an
  // unknown state is treated the same way.
  if (window.is_minimized().value_or(true)) return;
  WindowRecord& r = it->second;
  r.prev_x = r.x;
  r.prev_y = r.y;
  r.x = position.x;
  r.y = position.y;
}

void WindowStateStore::on_resized(std::string_view label, const Window& window, Size size) {
  if (!(flags_ & flags::size)) return;
  std::lock_guard lock(mutex_);
  const auto it = table_.find(label);
  if (it == table_.end()) return;
  if (window.is_maximized().value_or(true) || window.is_minimized().value_or(true)) return;
  it->second.width = size.width;
  it->second.height = size.height;
}

void WindowStateStore::on_close_requested(std::string_view label, const Window& window) {
  std::lock_guard lock(mutex_);
  const auto it = table_.find(label);
  if (it == table_.end()) return;
  update_from_window(it->second, window);
}

Status WindowStateStore::save(
    const os::FilePath& folder,
    const std::function<const Window*(std::string_view label)>& lookup) {
  std::lock_guard lock(mutex_);
  for (auto& [label, record] : table_) {
    if (const Window* window = lookup ? lookup(label) : nullptr) update_from_window(record, *window);
  }
  return files::write_file_atomically(folder / file_name_, serialize_window_state(table_),
                               {.create_parents = true});
}

WindowStateTable WindowStateStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return table_;
}

void WindowStateStore::set_table(WindowStateTable table) {
  std::lock_guard lock(mutex_);
  table_ = std::move(table);
}

void WindowStateStore::update_from_window(WindowRecord& r, const Window& window) const {
  const auto maximized = window.is_maximized();
  const auto minimized = window.is_minimized();
  if (flags_ & flags::maximized) r.maximized = maximized.value_or(r.maximized);
  if (flags_ & flags::fullscreen) r.fullscreen = window.is_fullscreen().value_or(r.fullscreen);
  if (flags_ & flags::decorations) r.decorated = window.is_decorated().value_or(r.decorated);

  // Size and position are read only from a normal window; when the state is unknown the last
  // normal geometry is kept.
  if (!maximized || !minimized || *maximized || *minimized) return;
  if (flags_ & flags::size) {
    if (const auto size = window.inner_size(); size && size->width > 0 && size->height > 0) {
      r.width = size->width;
      r.height = size->height;
    }
  }
  if (flags_ & flags::position) {
    if (const auto pos = window.outer_position()) {
      r.x = pos->x;
      r.y = pos->y;
    }
  }
}

}  // namespace norvo::window_state
