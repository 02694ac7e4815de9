#include "registry_store.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "text.h"
#include "win_handle.h"

namespace norvo::win {
namespace {

using registry::Access;
using registry::Root;
using registry::StoreKey;
using registry::StoreValue;
using registry::ValueType;

Error from_win32(LSTATUS code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return failure(ErrorKind::not_found);
    case ERROR_ACCESS_DENIED: return failure(ErrorKind::access_denied);
    default: return failure(ErrorKind::failed);
  }
}

HKEY root_key(Root root) {
  return root == Root::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM sam(Access access) {
  switch (access) {
    case Access::read: return KEY_READ;
    case Access::write: return KEY_WRITE;
    case Access::read_write: break;
  }
  return KEY_READ | KEY_WRITE;
}

// A key path or value name for the registry: valid UTF-8 without zero characters.
std::optional<std::wstring> to_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  return to_wide(name);
}

class RegistryKey final : public StoreKey {
 public:
  explicit RegistryKey(UniqueHkey key) : key_(std::move(key)) {}

  Result<StoreValue> get_value(std::string_view name) const override {
    const auto wide_name = to_name(name);
    if (!wide_name) return failure(ErrorKind::failed);
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::string bytes;
    // The value may grow between the size query and the read: ask again until it fits.
    for (int attempt = 0; attempt < 8; ++attempt) {
      LSTATUS rc = RegQueryValueExW(key_.get(), wide_name->c_str(), nullptr, &type, nullptr,
                                    &size);
      if (rc != ERROR_SUCCESS) return from_win32(rc);
      bytes.assign(size, '\0');
      DWORD got = size;
      rc = RegQueryValueExW(key_.get(), wide_name->c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(bytes.data()), &got);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return from_win32(rc);
      bytes.resize(got);
      return to_value(type, std::move(bytes));
    }
    return failure(ErrorKind::failed);
  }

  Status set_value(std::string_view name, const StoreValue& value) override {
    const auto wide_name = to_name(name);
    if (!wide_name) return failure(ErrorKind::failed);
    DWORD type = REG_NONE;
    std::string stored;
    switch (value.type) {
      case ValueType::text: {
        // A zero inside REG_SZ text would end it early for every reader.
        const auto wide = to_name(value.data);
        if (!wide) return failure(ErrorKind::failed);
        type = REG_SZ;
        stored.assign(reinterpret_cast<const char*>(wide->c_str()),
                      (wide->size() + 1) * sizeof(wchar_t));  // with its terminating zero
        break;
      }
      case ValueType::binary:
        type = REG_BINARY;
        stored = value.data;
        break;
      case ValueType::other:
        type = REG_NONE;
        stored = value.data;
        break;
    }
    if (stored.size() > MAXDWORD) return failure(ErrorKind::failed);
    const LSTATUS rc =
        RegSetValueExW(key_.get(), wide_name->c_str(), 0, type,
                       reinterpret_cast<const BYTE*>(stored.data()),
                       static_cast<DWORD>(stored.size()));
    if (rc != ERROR_SUCCESS) return from_win32(rc);
    return {};
  }

  Status delete_value(std::string_view name) override {
    const auto wide_name = to_name(name);
    if (!wide_name) return failure(ErrorKind::failed);
    const LSTATUS rc = RegDeleteValueW(key_.get(), wide_name->c_str());
    if (rc != ERROR_SUCCESS) return from_win32(rc);
    return {};
  }

 private:
  static StoreValue to_value(DWORD type, std::string bytes) {
    if (type == REG_BINARY) return {ValueType::binary, std::move(bytes)};
    if (type != REG_SZ) return {ValueType::other, std::move(bytes)};
    // UTF-16 without its terminating zero(s); an odd last byte cannot be part of the text.
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    return {ValueType::text, to_utf8(wide)};
  }

  UniqueHkey key_;
};

}  // namespace

Result<std::unique_ptr<StoreKey>> RegistryStore::open_key(Root root, std::string_view path,
                                                          Access access) {
  const auto wide_path = to_name(path);
  if (!wide_path) return failure(ErrorKind::failed);
  UniqueHkey key;
  const LSTATUS rc =
      RegOpenKeyExW(root_key(root), wide_path->c_str(), 0, sam(access), key.put());
  if (rc != ERROR_SUCCESS) return from_win32(rc);
  return std::unique_ptr<StoreKey>(std::make_unique<RegistryKey>(std::move(key)));
}

Result<std::unique_ptr<StoreKey>> RegistryStore::create_key(Root root, std::string_view path,
                                                            Access access) {
  const auto wide_path = to_name(path);
  if (!wide_path) return failure(ErrorKind::failed);
  UniqueHkey key;
  const LSTATUS rc =
      RegCreateKeyExW(root_key(root), wide_path->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      sam(access), nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return from_win32(rc);
  return std::unique_ptr<StoreKey>(std::make_unique<RegistryKey>(std::move(key)));
}

}  // namespace norvo::win
