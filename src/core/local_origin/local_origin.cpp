#include "core/local_origin/local_origin.h"

#include <array>
#include <utility>

namespace norvo::local_origin {
namespace {

constexpr std::string_view kStartPage = "/index.html";

std::string_view content_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    if (key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix) return type;
  }
  return "application/octet-stream";
}

Response respond_path(std::string_view raw_path, std::string_view window_origin,
                      const Assets& assets) {
  std::string path = url::percent_decode(raw_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // "/index.html/" names the same file as "/index.html".
  if (path.size() > 1 && path.back() == '/') path.pop_back();

  std::string requested = path == "/" ? std::string(kStartPage.substr(1)) : path.substr(1);

  auto it = assets.find(path);
  if (it == assets.end()) it = assets.find(kStartPage);

  Response response;
  if (it == assets.end()) {
    response.status = 500;
    response.headers.push_back({"Access-Control-Allow-Origin", std::string(window_origin)});
    response.body = "asset not found: " + requested;
    return response;
  }
  response.status = 200;
  response.headers.push_back({"Access-Control-Allow-Origin", std::string(window_origin)});
  response.headers.push_back({"Content-Type", std::string(content_type(it->first))});
  response.body.assign(it->second.data(), it->second.size());
  return response;
}

}  // namespace

Response respond(const url::Url& request, std::string_view window_origin, const Assets& assets) {
  if (request.has_opaque_path) return respond_path("/", window_origin, assets);
  return respond_path(request.path, window_origin, assets);
}

Response respond(std::string_view request_url, std::string_view window_origin,
                 const Assets& assets) {
  const auto parsed = url::parse(request_url);
  if (!parsed) return respond_path("/", window_origin, assets);
  return respond(*parsed, window_origin, assets);
}

std::string resolve_address(std::string_view address, std::string_view local_origin) {
  if (auto absolute = url::parse(address)) return absolute->href();
  const std::string root = std::string(local_origin) + "/";
  if (address == "index.html") return root;
  if (const auto base = url::parse(root)) {
    if (auto relative = url::parse(address, &*base)) return relative->href();
  }
  return root;
}

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string requesting_origin(std::string_view shown_address, std::string_view local_origin) {
  const auto page = url::parse(shown_address);
  if (!page) return std::string(local_origin);
  if (const auto local = url::parse(local_origin); local && same_origin(*page, *local)) {
    return std::string(local_origin);
  }
  return page->origin();
}

}  // namespace norvo::local_origin
