#include "startup_messages.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/text/utf.h"
#include "text.h"
#include "win_handle.h"

namespace norvo::win {
namespace {

struct Collector {
  std::wstring title;
  std::string text;
  std::thread reader;
};

Collector* collector = nullptr;  // lives until the process ends

void read_all(HANDLE pipe) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    try {
      collector->text.append(buffer, got);
    } catch (...) {
      // Out of memory: what came so far is shown.
      break;
    }
  }
  CloseHandle(pipe);
}

// A GUI program started without a standard error has a stderr stream without a descriptor.
// The UCRT reopens such a stream; msvcrt's freopen refuses it under Wine, so there the stream
// is given descriptor 2 directly (a field msvcrt's FILE has always had).
bool attach_to_descriptor_2(FILE* stream) {
  if (_fileno(stream) == 2) return true;
#ifdef _UCRT
  if (!std::freopen("NUL", "w", stream)) return false;
  return _fileno(stream) == 2 || _dup2(2, _fileno(stream)) == 0;
#else
  if (_fileno(stream) >= 0 && std::freopen("NUL", "w", stream)) return _dup2(2, _fileno(stream)) == 0;
  stream->_file = 2;
  return true;
#endif
}

void show_at_exit() noexcept {
  if (!collector) return;
  // Closing the only write end of the pipe ends the reader's loop.
  std::fflush(stderr);
  _close(2);  // where the pipe was put
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  if (collector->reader.joinable()) collector->reader.join();
  std::string text = collector->text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  const std::wstring message = to_wide(text::to_valid_utf8(text)).value_or(L"");
  MessageBoxW(nullptr, message.empty() ? L"?" : message.c_str(), collector->title.c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

bool standard_error_usable() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void route_startup_messages(std::wstring title) {
  if (collector || standard_error_usable()) return;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return;
  // The reader first: without it a full pipe would block the writer.
  collector = new Collector{std::move(title), {}, {}};
  try {
    collector->reader = std::thread(read_all, read_end);
  } catch (...) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    delete collector;
    collector = nullptr;
    return;
  }
  std::atexit(show_at_exit);
  // Should any step fail, the write end is closed and the reader ends with nothing to show.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(write_end);
    return;
  }
  const bool moved = _dup2(fd, 2) == 0;
  _close(fd);
  if (!moved || !attach_to_descriptor_2(stderr)) return;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
}

}  // namespace norvo::win
