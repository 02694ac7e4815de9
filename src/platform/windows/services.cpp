#include "services.h"

#include <shellapi.h>

#include <string>

#include "known_folders.h"
#include "os/files.h"
#include "text.h"
#include "win_handle.h"

namespace norvo::win {

std::optional<os::FilePath> known_folder(REFKNOWNFOLDERID id) {
  UniqueCoTaskString path;
  // Windows allocates the text even on some failures; the owner frees it either way.
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, path.put())) || !path || !*path.get()) {
    return std::nullopt;
  }
  return os::FilePath(std::wstring(path.get()));
}

namespace {

std::optional<os::FilePath> under_known_folder(REFKNOWNFOLDERID id, std::string_view identifier) {
  const auto base = known_folder(id);
  const auto name = to_wide(identifier);
  if (!base || !name || name->empty()) return std::nullopt;
  return *base / os::FilePath(*name);
}

}  // namespace

std::optional<os::FilePath> app_data_folder(std::string_view identifier) {
  return under_known_folder(known_folders::roaming_app_data, identifier);
}

std::optional<os::FilePath> engine_data_folder(std::string_view identifier) {
  return under_known_folder(known_folders::local_app_data, identifier);
}

std::string executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return to_utf8(path);
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
  return {};
}

bool is_installed_copy(std::string_view identifier) {
  const auto id = to_wide(identifier);
  const auto exe = to_wide(executable_path());
  if (!id || id->empty() || !exe || exe->empty()) return false;
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + *id;
  wchar_t location[MAX_PATH * 2] = {};
  DWORD size = sizeof(location);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, location, &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  std::wstring installed(location);
  while (!installed.empty() && (installed.back() == L'\\' || installed.back() == L'/')) installed.pop_back();
  const std::wstring folder = os::FilePath(*exe).parent().native();
  // Paths on Windows compare without regard to case.
  return !installed.empty() &&
         CompareStringOrdinal(installed.c_str(), static_cast<int>(installed.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

std::wstring icon_beside_executable(std::string_view icon_file_name) {
  const auto exe = to_wide(executable_path());
  const auto name = to_wide(icon_file_name);
  if (!exe || exe->empty() || !name || name->empty()) return {};
  const os::FilePath icon = os::FilePath(*exe).parent() / os::FilePath(*name).filename();
  return os::entry_type(icon, true) == os::EntryType::regular ? icon.native() : std::wstring();
}

Status ShellOpener::open_url(const policy::ExternalTarget& target) {
  const auto wide = to_wide(target.href());
  if (!wide || wide->empty()) return failure("the address is not valid text", ErrorKind::invalid_argument);
  const auto code = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 mean success; the others are the SE_ERR_* codes.
  if (code > 32) return {};
  return failure("no program opened the address (code " + std::to_string(code) + ")");
}

}  // namespace norvo::win
