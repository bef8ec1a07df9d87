#pragma once
// The Content-Security-Policy the app scheme sends with every page.
#include <string>

#include "core/app/settings.hpp"

namespace ardelle::host {

// Whether this build lets the page reach the front end's development server
// (configure with -DARDELLE_DEV_SERVER=ON; off in the normal build).
bool developmentServerAllowed();

std::string pagePolicy(const app::AppSettings& settings);

}  // namespace ardelle::host
