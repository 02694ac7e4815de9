#include "core/files/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace norvo::files {

namespace fs = std::filesystem;

namespace {

Error io_error(std::error_code ec) { return failure(ec.message()); }

Error last_io_error() {
  const int e = errno;
  return io_error(e != 0 ? std::error_code(e, std::generic_category()) : std::make_error_code(std::errc::io_error));
}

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
  std::string suffix = ".tmp-";
  for (int i = 0; i < 16; ++i) suffix += digits[(bits >> (i * 4)) & 0xF];
  fs::path name = target.filename();
  name += suffix;
  return target.parent_path() / name;
}

}  // namespace

Status write_file_atomically(const fs::path& target,
                                      const std::function<bool(std::ostream&)>& produce,
                                      const AtomicWriteOptions& options) {
  if (!target.has_filename()) return failure("no file name", ErrorKind::invalid_argument);
  std::error_code ec;
  if (options.create_parents && target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return io_error(ec);
  }

  const fs::path temp = temporary_name(target);
  auto discard = [&temp](Error error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error;
  };

  {
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return discard(last_io_error());
    if (produce && !produce(out)) {
      out.close();
      return discard(failure("the content could not be produced"));
    }
    errno = 0;
    out.flush();
    out.close();
    if (out.fail()) return discard(last_io_error());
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
      [bytes](std::ostream& out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
      },
      options);
}

}  // namespace norvo::files
