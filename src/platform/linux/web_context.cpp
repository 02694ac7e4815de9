// The engine's context: the user's site data and the local origin's scheme, served from the
// built-in files.
#include <libsoup/soup.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/local_origin/local_origin.h"
#include "guarded.h"
#include "internal.h"
#include "norvo/identity.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;

void respond(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  const auto reply = local_origin::respond(
      uri ? uri : "", local_origin::requesting_origin(shown ? shown : "", identity::local_origin),
      local_origin::built_in_assets());

  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : reply.headers) {
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, header.value.c_str());
    }
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Russian and English, and the user's own language first when it is another one; the engine
// checks with those of them whose dictionaries are installed.
void enable_spell_checking(WebKitWebContext* ctx) {
  std::vector<std::string> languages;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    std::string language(*name);
    language = language.substr(0, language.find_first_of(".@"));
    if (language.size() >= 2 && language != "C" && language != "POSIX") {
      languages.push_back(language);
      break;
    }
  }
  for (const char* language : {"ru_RU", "en_US"}) {
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.emplace_back(language);
  }
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(ctx, TRUE);
  webkit_web_context_set_spell_checking_languages(ctx, list.data());
}

void serve_local_origin(WebKitURISchemeRequest* request, gpointer) {
  const bool answered = guarded("a request for a built-in file", false, [request] {
    respond(request);
    return true;
  });
  if (!answered) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the file cannot be served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace

WebKitWebContext* web_context() {
  static WebKitWebContext* context = [] {
    const std::string id(identity::identifier);
    const fs::path data = fs::path(g_get_user_data_dir()) / id / "webkit";
    const fs::path cache = fs::path(g_get_user_cache_dir()) / id;
    // Sign-ins and site storage live here, so they outlive a restart.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    std::error_code ec;
    fs::create_directories(data, ec);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(manager);

    const std::string scheme(identity::local_scheme);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_local_origin, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    watch_downloads(ctx);
    enable_spell_checking(ctx);
    return ctx;
  }();
  return context;
}

void set_engine_in_background(bool background) {
  WebKitWebContext* ctx = web_context();
  // Hidden, the engine keeps no memory cache (decoded images, scripts, pages); shown, it
  // caches as a browser does. The page itself, and so its connection, stays.
  webkit_web_context_set_cache_model(ctx, background ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                     : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  if (background) {
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(ctx),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
    malloc_trim(0);  // and this process returns its freed heap
  }
}

}  // namespace norvo::gtk
