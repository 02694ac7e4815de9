// The shell's services on Windows that need no window: known folders, the executable's
// path and what lies beside it, the default-program opener.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace norvo::win {

// A known folder of the current user (known_folders.h);
// nullopt when Windows cannot say where it is.
std::optional<os::FilePath> known_folder(REFKNOWNFOLDERID id);

// Our files: RoamingAppData\<identifier>. The engine's profile: LocalAppData\<identifier>.
std::optional<os::FilePath> app_data_folder(std::string_view identifier);
std::optional<os::FilePath> engine_data_folder(std::string_view identifier);

// The running executable's full path in UTF-8; "" when it cannot be read.
std::string executable_path();

// Whether the running executable lies in the folder that the installer's uninstall record
// (HKCU ...\Uninstall\<identifier>, InstallLocation) names: the installed copy.
bool is_installed_copy(std::string_view identifier);

// The icon file an installation puts beside the executable (the name of the program's
// .ico file); "" when there is none, as in a build tree.
std::wstring icon_beside_executable(std::string_view icon_file_name);

// Hands an address to the default program for its scheme (ShellExecuteW). Which addresses
// may come here is decided before: only parsed http, https, mailto and tel addresses.
class ShellOpener final : public shell::Opener {
 public:
  Status open_url(const policy::ExternalTarget& target) override;
};

}  // namespace norvo::win
