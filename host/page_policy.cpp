/*
 * Combines the caller's settings with the compile-time development server switch to obtain the
 * page policy.
 */
#include "host/page_policy.hpp"

namespace ardelle::host {

bool developmentServerAllowed() {
#ifdef ARDELLE_DEV_SERVER
  return true;
#else
  return false;
#endif
}

std::string pagePolicy(const app::AppSettings& settings) {
  return app::contentSecurityPolicy(settings, developmentServerAllowed());
}

}  // namespace ardelle::host
