// The bounded file read over the C runtime's descriptor calls.
#include "os/files.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvo::os {
namespace {

// The C runtime's descriptor calls under one name per platform.
#ifdef _WIN32
int open_for_reading(const FilePath& path) {
  return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
bool is_regular(int fd) {
  struct _stat64 info {};
  return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}
long long read_some(int fd, char* buffer, std::size_t size) {
  return ::_read(fd, buffer, static_cast<unsigned>(size));
}
void close_descriptor(int fd) { ::_close(fd); }
#else
int open_for_reading(const FilePath& path) {
  // Non-blocking, so that a FIFO without a writer opens at once and is then refused; a
  // regular file ignores the flag.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
bool is_regular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
long long read_some(int fd, char* buffer, std::size_t size) { return ::read(fd, buffer, size); }
void close_descriptor(int fd) { ::close(fd); }
#endif

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close_descriptor(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

SmallFileRead failed(ReadFailure failure, int error = 0) {
  SmallFileRead result;
  result.failure = failure;
  result.error = error;
  return result;
}

}  // namespace

SmallFileRead read_small_regular_file(const FilePath& path, std::size_t max_bytes) {
  // The type is checked on the open descriptor, not on the name, so nothing can be swapped
  // in between the check and the read.
  const Descriptor file(open_for_reading(path));
  if (file.get() < 0) return failed(ReadFailure::system, errno);
  if (!is_regular(file.get())) return failed(ReadFailure::not_regular);

  // One byte past the bound tells a file of exactly max_bytes from a larger one.
  const std::size_t limit = max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
  SmallFileRead result;
  std::string& content = result.content;
  constexpr std::size_t chunk = 64 * 1024;
  for (;;) {
    const std::size_t want = std::min(chunk, limit - content.size());
    const std::size_t old_size = content.size();
    content.resize(old_size + want);
    const long long got = read_some(file.get(), content.data() + old_size, want);
    if (got < 0) {
      const int error = errno;
      if (error == EINTR) {
        content.resize(old_size);
        continue;
      }
      return failed(ReadFailure::system, error);
    }
    content.resize(old_size + static_cast<std::size_t>(got));
    if (content.size() > max_bytes) {
      return failed(ReadFailure::too_large);
    }
    if (got == 0 || content.size() == limit) break;
  }
  return result;
}

}  // namespace norvo::os
