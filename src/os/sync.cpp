// The disk flush over the C runtime's descriptor calls.
#include "os/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace norvo::os {

bool sync_to_disk(const FilePath& file) {
#ifdef _WIN32
  const int fd = ::_wopen(file.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return false;
  const bool ok = ::_commit(fd) == 0;
  ::_close(fd);
#else
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
#endif
  return ok;
}

}  // namespace norvo::os
