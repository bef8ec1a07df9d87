#pragma once
// The app://localhost/ scheme: serves the bundled front end, decompressed, to
// the windows of this program and to nothing else.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "host/asset_table.hpp"

namespace ardelle::host {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kEntryUrl = "app://localhost/";

class AppScheme {
 public:
  // `servesView` tells whether a request comes from one of our windows; a
  // remote page could otherwise embed or fetch our files.
  AppScheme(const AssetTable& assets, std::string contentSecurityPolicy,
            std::function<bool(WebKitWebView*)> servesView);

  void registerOn(WebKitWebContext* context);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;

  const AssetTable& assets_;
  std::string csp_;
  std::function<bool(WebKitWebView*)> servesView_;
};

}  // namespace ardelle::host
