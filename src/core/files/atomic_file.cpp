#include "core/files/atomic_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace norvo::files {

namespace fs = std::filesystem;

namespace {

Error io_error(std::error_code ec) { return failure(ec.message()); }

Error io_error(int e) {
  return io_error(e != 0 ? std::error_code(e, std::generic_category()) : std::make_error_code(std::errc::io_error));
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryDigits = 16;

// A name beside the target that no other writer picks: random bits plus a process-wide counter.
fs::path temporary_name(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = counter.fetch_add(1) + static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    bits ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock and the counter still separate writers of this process.
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string suffix(kTemporaryMark);
  for (std::size_t i = 0; i < kTemporaryDigits; ++i) suffix += digits[(bits >> (i * 4)) & 0xF];
  fs::path name = target.filename();
  name += suffix;
  return target.parent_path() / name;
}

// Exactly what temporary_name makes for this target: its name, the mark, 16 lower-case hex
// digits. Compared in the platform's own string type, so nothing is converted.
bool is_temporary_of(const fs::path& name, const fs::path& target_name) {
  fs::path prefix = target_name;
  prefix += kTemporaryMark;
  const auto& n = name.native();
  const auto& p = prefix.native();
  if (n.size() != p.size() + kTemporaryDigits || n.compare(0, p.size(), p) != 0) return false;
  for (std::size_t i = p.size(); i < n.size(); ++i) {
    const auto c = n[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Temporary files of this target left by writes that never finished (the process was
// killed between creating and renaming). A younger one may belong to a write in progress in
// another process, and stays. Failures are ignored: this is tidying, not the write.
void remove_stale_temporaries(const fs::path& target) {
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& entry = it->path();
    if (!is_temporary_of(entry.filename(), target.filename())) continue;
    std::error_code entry_ec;
    if (it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec || now - written < stale_temporary_age) continue;
    fs::remove(entry, entry_ec);
  }
}

}  // namespace

Status write_file_atomically(const fs::path& target,
                                      const std::function<bool(OutputFile&)>& produce,
                                      const AtomicWriteOptions& options) {
  if (!target.has_filename()) return failure("no file name", ErrorKind::invalid_argument);
  std::error_code ec;
  if (options.create_parents && target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return io_error(ec);
  }
  remove_stale_temporaries(target);

  const fs::path temp = temporary_name(target);
  auto discard = [&temp](Error error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error;
  };

  {
    OutputFile out(temp);
    // Nothing of ours to remove: the name may be another writer's (EEXIST).
    if (!out.is_open()) return io_error(out.error());
    if (produce && !produce(out)) {
      (void)out.close();
      return discard(out.error() != 0 ? io_error(out.error()) : failure("the content could not be produced"));
    }
    if (!out.close()) return discard(io_error(out.error()));
  }

  if (options.sync && !options.sync(temp)) return discard(failure("the file could not be flushed to the disk"));

  // Replaces an existing file in one step (rename(2); MoveFileExW with REPLACE_EXISTING).
  fs::rename(temp, target, ec);
  if (ec) return discard(io_error(ec));
  return {};
}

Status write_file_atomically(const fs::path& target, std::string_view bytes,
                                      const AtomicWriteOptions& options) {
  return write_file_atomically(
      target,
      [bytes](OutputFile& out) { return out.write(bytes); },
      options);
}

}  // namespace norvo::files
