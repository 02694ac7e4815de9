/*
 * Finds installed WebView2 runtimes by reading the updater's registry records through a
 * KeyValueStore, so any store, such as a test table, can drive it. installed_runtimes walks the
 * channels in order and, for each, both places. read_record accepts a channel only when its client
 * key holds a usable pv, then takes the folder the updater recorded or, for the stable channel
 * only, builds one from the standard folder. parse_version and minimum_version also back
 * reported_version_usable, which judges the version string an environment reports.
 */
#include "installed_runtime.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace norvo::win::webview2 {
namespace {

using registry::Root;

// The updater's client ids of the runtime's release channels, in the order they are tried.
constexpr std::string_view channels[] = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// The updater is a 32-bit program: its machine-wide keys sit in the 32-bit view, which a
// 64-bit process reaches under WOW6432Node. Per-user keys are not redirected.
struct Place {
  Root root;
  std::string_view prefix;
};
// Tried in this order within each channel, so a machine-wide install comes before the user's.
constexpr Place places[] = {
    {Root::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\"},
    {Root::current_user, "Software\\Microsoft\\EdgeUpdate\\"},
};

std::optional<std::string> text_value(registry::KeyValueStore& store, Root root, const std::string& path,
                                      std::string_view name) {
  // Returns nullopt for a missing key as well as for a missing or non-text value, so callers treat
  // all three alike as absent.
  auto key = store.open_key(root, path, registry::Access::read);
  if (!key) return std::nullopt;
  auto value = (*key)->get_value(name);
  if (!value || value->type != registry::ValueType::text) return std::nullopt;
  return value->data;
}

bool usable(std::string_view version) {
  const auto parsed = parse_version(version);
  // Rejects text that does not parse, the all-zero version and anything below minimum_version. For
  // example, 108.0.1462.54 is rejected, and 109.0.1518.0 is accepted because the arrays compare
  // part by part.
  return parsed && *parsed != Version{} && !(*parsed < minimum_version);
}

std::optional<InstalledRuntime> read_record(registry::KeyValueStore& store, const Place& place,
                                            std::string_view channel, std::string_view standard_folder) {
  // Installed, as the updater says.
  const auto pv = text_value(store, place.root, std::string(place.prefix) + "Clients\\" + std::string(channel), "pv");
  // Without a usable pv the channel counts as not installed, whatever folder record it has.
  if (!pv || !usable(*pv)) return std::nullopt;

  // Where, as it recorded.
  if (auto recorded = text_value(store, place.root, std::string(place.prefix) + "ClientState\\" + std::string(channel),
                                 "EBWebView")) {
    std::string folder = std::move(*recorded);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const auto cut = folder.find_last_of("\\/");
    // A recorded folder whose last component is not a usable version is ignored, and the code
    // falls through to the standard folder.
    if (cut != std::string::npos && usable(std::string_view(folder).substr(cut + 1))) {
      std::string version = folder.substr(cut + 1);
      return InstalledRuntime{std::move(folder), std::move(version)};
    }
  }
  // Only the stable channel has a standard folder to fall back on; other channels without a usable
  // record are skipped.
  if (channel != channels[0] || standard_folder.empty()) return std::nullopt;
  std::string folder(standard_folder);
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  folder += "\\";
  // Here the version comes from pv: standard folder C:\x\Application and pv 120.0.2210.91 give
  // C:\x\Application\120.0.2210.91.
  folder += *pv;
  return InstalledRuntime{std::move(folder), *pv};
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) {
      // Each part after the first must follow a dot; 1.2.3 fails here on the fourth part.
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // A leading digit is required, so an empty part, as in 1..2.3, is rejected.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out[i]);
    // A part too large for 32 bits fails with result_out_of_range and so rejects the whole text.
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  // Anything after the fourth number, as in 1.2.3.4.5, makes the whole text invalid.
  if (!text.empty()) return std::nullopt;
  return out;
}

bool reported_version_usable(std::string_view reported) {
  // Only the text before the first space is parsed, so "120.0.2210.91 beta" is judged as
  // 120.0.2210.91. With no space, find gives npos and the whole string is used.
  const auto parsed = parse_version(reported.substr(0, reported.find(' ')));
  // Text that does not parse counts as usable, as there is nothing to compare.
  return !parsed || !(*parsed < minimum_version);
}

std::vector<InstalledRuntime> installed_runtimes(registry::KeyValueStore& store, const StandardFolders& standard,
                                                 bool least_stable_first) {
  std::vector<std::string_view> order(std::begin(channels), std::end(channels));
  // Reversing puts canary first and stable last.
  if (least_stable_first) std::reverse(order.begin(), order.end());
  std::vector<InstalledRuntime> found;
  for (const auto channel : order) {
    for (const auto& place : places) {
      // The machine-wide place falls back on the machine standard folder, the per-user place on
      // the user's.
      const std::string_view folder = place.root == Root::local_machine ? standard.machine : standard.user;
      if (auto runtime = read_record(store, place, channel, folder)) found.push_back(std::move(*runtime));
    }
  }
  return found;
}

}  // namespace norvo::win::webview2
