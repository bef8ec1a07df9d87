/*
 * Answers page requests from the asset table through a WebKit callback. Each request passes in
 * turn the window check, the host check, path decoding, lookup and decompression, then leaves as a
 * memory stream with its headers. The first step that fails ends the request through refuse(), so
 * a request is finished once, by an error or by a response.
 */
#include "host/app_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "core/common/log.hpp"
#include "host/glib_ptr.hpp"

namespace ardelle::host {
namespace {

GQuark errorDomain() { return g_quark_from_static_string("ardelle-app-scheme"); }

// Finishes the request as well as logging it, so callers must return straight after.
void refuse(WebKitURISchemeRequest* request, const std::string& why) {
  log::warn("[scheme] refused " + std::string(webkit_uri_scheme_request_get_uri(request)) + ": " +
            why);
  GErrorPtr error(g_error_new_literal(errorDomain(), 1, why.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

bool isLocalhost(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) {
    return false;
  }
  const char* host = g_uri_get_host(parsed);
  const bool ok = host != nullptr && g_ascii_strcasecmp(host, "localhost") == 0;
  g_uri_unref(parsed);
  return ok;
}

}  // namespace

AppScheme::AppScheme(const AssetTable& assets, std::string contentSecurityPolicy,
                     std::function<bool(WebKitWebView*)> servesView)
    : assets_(assets), csp_(std::move(contentSecurityPolicy)), servesView_(std::move(servesView)) {}

// WebKit keeps the bare `this` with no destroy callback, so this object must stay at its address
// for as long as the context can deliver requests.
void AppScheme::registerOn(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, &AppScheme::onRequest, this, nullptr);
}

void AppScheme::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const AppScheme*>(self)->serve(request);
}

void AppScheme::serve(WebKitURISchemeRequest* request) const {
  if (!servesView_(webkit_uri_scheme_request_get_web_view(request))) {
    refuse(request, "not one of this program's windows");
    return;
  }
  if (!isLocalhost(webkit_uri_scheme_request_get_uri(request))) {
    refuse(request, "unknown host");
    return;
  }
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  // Table paths are compared unescaped: "/a%20b.js" is looked up as "/a b.js". GLib returns null
  // for a malformed escape such as "/a%2"; the raw path is then looked up as it stands.
  GCharPtr decoded(g_uri_unescape_string(rawPath != nullptr ? rawPath : "/", nullptr));
  const std::string path = decoded ? decoded.get() : (rawPath != nullptr ? rawPath : "/");

  const Asset* asset = assets_.resolve(path);
  if (asset == nullptr) {
    refuse(request, "the program has no entry page");
    return;
  }
  auto body = std::make_unique<std::string>();
  try {
    *body = decompress(*asset);
  } catch (const std::exception& e) {
    refuse(request, e.what());
    return;
  }
  // Pointer and length are read before release() empties `body`. The string object itself stays on
  // the heap, so `data` remains valid until the free function deletes it.
  const gsize length = body->size();
  const void* data = body->data();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, length,
      [](gpointer s) {
        // GLib hands back the string released below once the bytes are unused.
        delete static_cast<std::string*>(s);  // NOLINT(cppcoreguidelines-owning-memory)
      },
      body.release());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so the content lives until the stream lets go of it.
  g_bytes_unref(bytes);

  const std::string mime(asset->mimeType);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp_.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace ardelle::host
