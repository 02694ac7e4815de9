// What the installer cannot ask Windows itself; it carries this program and runs it.
//
//   setup_helper state <program path>
//     Whether the program runs, told by its processes' image paths: exit code 0 when none
//     runs, 1 when one runs without a visible main window (hidden in the tray), 2 when one
//     shows its main window; 3 for bad arguments.
//   setup_helper link-id <shortcut .lnk> <application id>
//     Gives the shortcut the application's AppUserModelID (System.AppUserModel.ID), so that a
//     pinned shortcut, the running window and its notifications are one application. Through
//     the shortcut's IPropertyStore; where the system's shortcut object keeps no properties
//     (Wine's), the property store block of the documented .lnk format is written instead.
//     Exit code 0 when the file then carries the id, else 1.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shobjidl.h>
// The keys need the property store's declarations before them.
#include <propkey.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr wchar_t window_class[] = L"NorvoWindow";

// ---- state ----

std::wstring long_path(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  std::wstring out = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : path;
  n = GetLongPathNameW(out.c_str(), full, MAX_PATH * 4);
  if (n > 0 && n < MAX_PATH * 4) out.assign(full, n);
  return out;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

struct Running {
  std::vector<DWORD> ids;
  bool visible = false;
};

BOOL CALLBACK visit_window(HWND window, LPARAM data) {
  auto* running = reinterpret_cast<Running*>(data);
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  for (const DWORD own : running->ids) {
    if (own == id && std::wcscmp(name, window_class) == 0 && IsWindowVisible(window)) {
      running->visible = true;
      return FALSE;
    }
  }
  return TRUE;
}

int state(const std::wstring& program) {
  const std::wstring wanted = long_path(program);
  std::vector<DWORD> ids(1024);
  DWORD bytes = 0;
  for (;;) {
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return 0;
    if (bytes < ids.size() * sizeof(DWORD)) break;
    ids.resize(ids.size() * 2);
  }
  ids.resize(bytes / sizeof(DWORD));
  Running running;
  for (const DWORD id : ids) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        same_path(long_path(std::wstring(image, size)), wanted)) {
      running.ids.push_back(id);
    }
    CloseHandle(process);
  }
  if (running.ids.empty()) return 0;
  EnumWindows(visit_window, reinterpret_cast<LPARAM>(&running));
  return running.visible ? 2 : 1;
}

// ---- link-id ----

using Bytes = std::vector<std::uint8_t>;

// System.AppUserModel.ID's property set.
constexpr std::uint8_t app_model_format[16] = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                               0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t app_model_id = 5;
constexpr std::uint32_t property_store_block = 0xA0000009;
constexpr std::uint32_t storage_version = 0x53505331;  // "1SPS"
constexpr std::uint16_t vt_lpwstr = 0x001F;

std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool read_file(const std::wstring& path, Bytes& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 24);
  if (ok) {
    out.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    ok =
        out.empty() || (ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size());
  }
  CloseHandle(file);
  return ok;
}

bool write_file(const std::wstring& path, const Bytes& data) {
  // Beside it, then over it: a half-written shortcut never takes the place of a whole one.
  const std::wstring temporary = path + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                  written == data.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(temporary.c_str());
  return false;
}

// Where the extra data blocks of a shell link begin, past its header, target, link
// information and strings; 0 when the file is not one.
std::size_t extra_data_offset(const Bytes& link) {
  if (link.size() < 0x4C || u32(link, 0) != 0x4C) return 0;
  const std::uint32_t flags = u32(link, 0x14);
  std::size_t at = 0x4C;
  if (flags & 0x1) {  // target ID list
    if (at + 2 > link.size()) return 0;
    at += 2 + u16(link, at);
  }
  if (flags & 0x2) {  // link information
    if (at + 4 > link.size()) return 0;
    at += u32(link, at);
  }
  const std::size_t char_size = flags & 0x80 ? 2 : 1;
  for (const std::uint32_t string_flag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u}) {
    if (!(flags & string_flag)) continue;
    if (at + 2 > link.size()) return 0;
    at += 2 + u16(link, at) * char_size;
  }
  return at <= link.size() ? at : 0;
}

// One serialized value of the id: integer name, VT_LPWSTR with its terminating null, padded.
Bytes id_value(const std::wstring& id) {
  Bytes text;
  put32(text, static_cast<std::uint32_t>(id.size() + 1));
  for (const wchar_t c : id) {
    text.push_back(static_cast<std::uint8_t>(c));
    text.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  text.push_back(0);
  text.push_back(0);
  while (text.size() % 4) text.push_back(0);
  Bytes value;
  put32(value, static_cast<std::uint32_t>(4 + 4 + 1 + 4 + text.size()));
  put32(value, app_model_id);
  value.push_back(0);
  value.push_back(static_cast<std::uint8_t>(vt_lpwstr));
  value.push_back(0);
  value.push_back(0);
  value.push_back(0);
  value.insert(value.end(), text.begin(), text.end());
  return value;
}

// The serialized storages of a property store block's contents, split; false when malformed.
bool split_storages(const Bytes& store, std::vector<Bytes>& storages) {
  std::size_t at = 0;
  for (;;) {
    if (at + 4 > store.size()) return false;
    const std::uint32_t size = u32(store, at);
    if (size == 0) return true;
    if (size < 24 || at + size > store.size()) return false;
    storages.emplace_back(store.begin() + at, store.begin() + at + size);
    at += size;
  }
}

bool is_app_model_storage(const Bytes& storage) {
  return u32(storage, 4) == storage_version && std::memcmp(storage.data() + 8, app_model_format, 16) == 0;
}

// The file's id, when a property store block names one.
bool carries_id(const Bytes& link, const std::wstring& id) {
  std::size_t at = extra_data_offset(link);
  if (at == 0) return false;
  const Bytes wanted = id_value(id);
  while (at + 8 <= link.size()) {
    const std::uint32_t size = u32(link, at);
    if (size < 8 || at + size > link.size()) return false;
    if (u32(link, at + 4) == property_store_block) {
      std::vector<Bytes> storages;
      if (!split_storages(Bytes(link.begin() + at + 8, link.begin() + at + size), storages)) return false;
      for (const auto& storage : storages) {
        if (!is_app_model_storage(storage)) continue;
        for (std::size_t v = 24; v + 4 <= storage.size();) {
          const std::uint32_t value_size = u32(storage, v);
          if (value_size == 0 || v + value_size > storage.size()) break;
          if (value_size >= 13 && u32(storage, v + 4) == app_model_id && u16(storage, v + 9) == vt_lpwstr) {
            // Compared as text: a writer may pad differently.
            const std::uint32_t length = u32(storage, v + 13);
            if (length == id.size() + 1 && v + 17 + 2 * length <= v + value_size + 0u &&
                std::memcmp(storage.data() + v + 17, wanted.data() + 17, 2 * id.size()) == 0) {
              return true;
            }
          }
          v += value_size;
        }
      }
    }
    at += size;
  }
  return false;
}

// The link with the id in its property store block: the block made when there is none, and
// any earlier value of the id replaced; the other properties stay.
bool with_id(const Bytes& link, const std::wstring& id, Bytes& out) {
  const std::size_t start = extra_data_offset(link);
  if (start == 0) return false;
  std::vector<Bytes> blocks;
  std::vector<Bytes> storages;
  std::size_t at = start;
  for (;;) {
    if (at + 4 > link.size()) return false;
    const std::uint32_t size = u32(link, at);
    if (size < 4) break;  // the terminal block
    if (size < 8 || at + size > link.size()) return false;
    Bytes block(link.begin() + at, link.begin() + at + size);
    if (u32(block, 4) == property_store_block) {
      if (!split_storages(Bytes(block.begin() + 8, block.end()), storages)) return false;
    } else {
      blocks.push_back(std::move(block));
    }
    at += size;
  }
  Bytes ours;
  for (auto& storage : storages) {
    if (!is_app_model_storage(storage)) continue;
    Bytes kept(storage.begin(), storage.begin() + 24);
    for (std::size_t v = 24; v + 4 <= storage.size();) {
      const std::uint32_t value_size = u32(storage, v);
      if (value_size == 0 || v + value_size > storage.size()) break;
      if (value_size < 8 || u32(storage, v + 4) != app_model_id) {
        kept.insert(kept.end(), storage.begin() + v, storage.begin() + v + value_size);
      }
      v += value_size;
    }
    storage.swap(kept);
    ours.swap(storage);  // taken out, put back with the id below
  }
  std::erase_if(storages, [](const Bytes& s) { return s.empty(); });
  if (ours.empty()) {
    put32(ours, 0);
    put32(ours, storage_version);
    ours.insert(ours.end(), app_model_format, app_model_format + 16);
  }
  const Bytes value = id_value(id);
  ours.insert(ours.end(), value.begin(), value.end());
  put32(ours, 0);  // end of its values
  const auto storage_size = static_cast<std::uint32_t>(ours.size());
  for (int i = 0; i < 4; ++i) ours[i] = static_cast<std::uint8_t>(storage_size >> (8 * i));
  storages.push_back(std::move(ours));

  Bytes block;
  put32(block, 0);
  put32(block, property_store_block);
  for (const auto& storage : storages) block.insert(block.end(), storage.begin(), storage.end());
  put32(block, 0);  // end of the storages
  const auto block_size = static_cast<std::uint32_t>(block.size());
  for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(block_size >> (8 * i));
  blocks.push_back(std::move(block));

  out.assign(link.begin(), link.begin() + start);
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  put32(out, 0);  // the terminal block
  return true;
}

void set_through_shell(const std::wstring& path, const std::wstring& id) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    IPropertyStore* store = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READWRITE)) &&
        SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
      PROPVARIANT value;
      PropVariantInit(&value);
      value.vt = VT_LPWSTR;
      value.pwszVal = const_cast<wchar_t*>(id.c_str());
      if (SUCCEEDED(store->SetValue(PKEY_AppUserModel_ID, value)) && SUCCEEDED(store->Commit())) {
        file->Save(nullptr, TRUE);
      }
    }
    if (store) store->Release();
    if (file) file->Release();
    link->Release();
  }
  CoUninitialize();
}

int link_id(const std::wstring& path, const std::wstring& id) {
  if (id.empty() || id.size() > 128) return 1;
  set_through_shell(path, id);
  Bytes link;
  if (!read_file(path, link)) return 1;
  if (carries_id(link, id)) return 0;
  Bytes changed;
  if (!with_id(link, id, changed) || !write_file(path, changed)) return 1;
  return read_file(path, link) && carries_id(link, id) ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 3;
  int code = 3;
  if (argc == 3 && std::wcscmp(argv[1], L"state") == 0) {
    code = state(argv[2]);
  } else if (argc == 4 && std::wcscmp(argv[1], L"link-id") == 0) {
    code = link_id(argv[2], argv[3]);
  }
  LocalFree(argv);
  return code;
}
