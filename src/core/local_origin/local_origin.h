// Replies to the web view's requests for the local origin from the built-in files.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.h"
#include "core/web_assets.h"

namespace norvo::local_origin {

// Built-in files by key: the path under the frontend folder with one leading "/".
using Assets = std::map<std::string, std::string_view, std::less<>>;

// The program's own files. Referencing this needs the embedded bytes (norvo_web) at link time.
inline Assets built_in_assets() { return {{"/index.html", web::start_page}}; }

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;
  std::string body;  // bytes exactly as built in
};

// Query and fragment are ignored; the path is percent-decoded. "/", "/index.html",
// "/index.html/" and every path naming no other built-in file give the start page with status
// 200, "Access-Control-Allow-Origin: <window origin>" and "Content-Type: text/html". Without a
// start page the reply is 500 with "asset not found: <requested name>".
Response respond(const url::Url& request, std::string_view window_origin, const Assets& assets);

// The same for the address as the engine reports it. An address that does not parse is
// answered as the root.
Response respond(std::string_view request_url, std::string_view window_origin, const Assets& assets);

// An address of a window description as the web view loads it: an absolute address as given
// (normalised), one relative to the local origin resolved against it; "index.html" is the
// origin's root. What resolves to nothing gives the root.
std::string resolve_address(std::string_view address, std::string_view local_origin);

// The origin a local-origin reply names in Access-Control-Allow-Origin: the origin of the
// document shown by the requesting view, where a page of the local origin (whose custom
// scheme is opaque by URL rules) stands as `local_origin` itself. Without a shown document,
// `local_origin`.
std::string requesting_origin(std::string_view shown_address, std::string_view local_origin);

// Same scheme, host and port: how the local origin, opaque by URL rules where its scheme is
// a custom one, is compared with itself.
bool same_origin(const url::Url& a, const url::Url& b);

}  // namespace norvo::local_origin
