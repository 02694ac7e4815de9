// Where the installed (Evergreen) WebView2 Runtime is, read from the records its updater
// keeps in the registry. Portable: it reads through the key-value model, so a table of
// registry contents drives it in tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/key_value_store.h"

namespace norvo::win::webview2 {

struct InstalledRuntime {
  std::string folder;   // the runtime's version folder
  std::string version;  // its last path component, e.g. "138.0.3351.77"
  friend bool operator==(const InstalledRuntime&, const InstalledRuntime&) = default;
};

using Version = std::array<std::uint32_t, 4>;

// "a.b.c.d", four decimal numbers; nullopt for anything else.
std::optional<Version> parse_version(std::string_view text);

// The oldest runtime the program works with: the first whose navigation timing entry carries
// the document's HTTP status (responseStatus), by which the page bridge tells a server error
// from the site's page. Also the last release for Windows 7 and 8.1, so every system the
// runtime supports can have it.
inline constexpr Version minimum_version{109, 0, 1518, 0};

// A version as text, "a.b.c.d".
inline std::string version_text(const Version& version) {
  std::string text;
  for (const auto part : version) {
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

// The version an environment reports (BrowserVersionString: "a.b.c.d", for a preview channel
// followed by a space and the channel's name): false when it names a version below
// minimum_version, true otherwise, also when it is not in that form (nothing to judge by).
bool reported_version_usable(std::string_view reported);

// Where a runtime of the stable channel lies when its updater left no folder record: the
// updater's own install folders ("…\\Microsoft\\EdgeWebView\\Application"), machine-wide and
// the user's. Empty ones are not used.
struct StandardFolders {
  std::string machine;
  std::string user;
};

// Every installed runtime, in the order to try them, as the system's loader finds them: the
// release channels stable, beta, dev, canary (the other way round when
// `least_stable_first`); within a channel the machine-wide install, then the user's. A
// channel counts as installed where its updater's client key (EdgeUpdate\Clients\{id}, in the
// 32-bit view for the machine) has a version `pv` at or above minimum_version and not
// 0.0.0.0. Its folder is the one the updater recorded (ClientState\{id}, value EBWebView)
// when that folder ends in a version, otherwise, for the stable channel, the standard
// folder joined with `pv`.
std::vector<InstalledRuntime> installed_runtimes(registry::KeyValueStore& store,
                                                 const StandardFolders& standard = {},
                                                 bool least_stable_first = false);

// The engine library of a runtime, for this (x64) process, relative to its folder.
inline constexpr std::string_view engine_library = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

}  // namespace norvo::win::webview2
