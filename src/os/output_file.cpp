// Writing a new file over the C runtime's descriptor calls.
#include "os/files.h"

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace norvo::os {

OutputFile::OutputFile(const FilePath& path) {
#ifdef _WIN32
  fd_ = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
#endif
  if (fd_ < 0) error_ = errno != 0 ? errno : EIO;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) (void)close();
}

bool OutputFile::write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  while (!bytes.empty()) {
#ifdef _WIN32
    const unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    const long long done = ::_write(fd_, bytes.data(), chunk);
#else
    const long long done = ::write(fd_, bytes.data(), bytes.size());
#endif
    if (done < 0) {
      if (errno == EINTR) continue;
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    if (done == 0) {  // nothing written and no error: treat as a full disk rather than loop
      error_ = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool OutputFile::close() {
  if (fd_ < 0) return false;
#ifdef _WIN32
  const int closed = ::_close(fd_);
#else
  // After a failed close(2) on Linux the descriptor is gone either way: never retried.
  const int closed = ::close(fd_);
#endif
  fd_ = -1;
  if (closed != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

}  // namespace norvo::os
