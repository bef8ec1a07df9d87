#pragma once
// The Content-Type served for a bundled file, chosen from its extension.
#include <string>
#include <string_view>

namespace ardelle::host {

// Text types carry "; charset=utf-8"; an unknown extension is
// application/octet-stream, which the web view will not run as a script.
std::string mimeTypeForPath(std::string_view path);

}  // namespace ardelle::host
