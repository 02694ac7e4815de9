#include "core/files/atomic_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "os/files.h"

namespace norvo::files {

namespace {

Error io_error(std::error_code ec) { return failure(ec.message()); }

Error io_error(int e) {
  return io_error(e != 0 ? std::error_code(e, std::generic_category()) : std::make_error_code(std::errc::io_error));
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryDigits = 16;

// A name beside the target that no other writer picks: random bits plus a process-wide counter.
FilePath temporary_name(const FilePath& target) {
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
  FilePath name = target.filename();
  name += suffix;
  return target.parent() / name;
}

// Exactly what temporary_name makes for this target: its name, the mark, 16 lower-case hex
// digits. Compared in the platform's own string type, so nothing is converted.
bool is_temporary_of(const FilePath::string_type& n, const FilePath::string_type& prefix) {
  if (n.size() != prefix.size() + kTemporaryDigits || n.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < n.size(); ++i) {
    const auto c = n[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Temporary files of this target left by writes that never finished (the process was
// killed between creating and renaming). A younger one may belong to a write in progress in
// another process, and stays. Failures are ignored: this is tidying, not the write.
void remove_stale_temporaries(const FilePath& target) {
  const FilePath folder = target.has_parent() ? target.parent() : FilePath::from_utf8(".");
  FilePath prefix = target.filename();
  prefix += kTemporaryMark;
  std::error_code ec;
  const auto entries = os::list_folder(folder, prefix.native(), ec);
  const auto now = std::chrono::system_clock::now();
  for (const auto& entry : entries) {
    if (entry.type != os::EntryType::regular || !is_temporary_of(entry.name, prefix.native())) continue;
    if (now - entry.written < stale_temporary_age) continue;
    (void)os::remove_file(folder / FilePath(entry.name));
  }
}

}  // namespace

Status write_file_atomically(const FilePath& target, const std::function<bool(OutputFile&)>& produce,
                             const AtomicWriteOptions& options) {
  if (!target.has_filename()) return failure("no file name", ErrorKind::invalid_argument);
  if (options.create_parents && target.has_parent()) {
    if (const auto ec = os::create_folders(target.parent())) return io_error(ec);
  }
  remove_stale_temporaries(target);

  const FilePath temp = temporary_name(target);
  auto discard = [&temp](Error error) {
    (void)os::remove_file(temp);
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

  // Replaces an existing file in one step.
  if (const auto ec = os::rename_replacing(temp, target)) return discard(io_error(ec));
  return {};
}

Status write_file_atomically(const FilePath& target, std::string_view bytes, const AtomicWriteOptions& options) {
  return write_file_atomically(
      target, [bytes](OutputFile& out) { return out.write(bytes); }, options);
}

}  // namespace norvo::files
