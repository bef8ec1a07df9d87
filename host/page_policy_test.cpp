/*
 * Checks the policy built from default settings: four directives must appear in either build, the
 * development server's address only when ARDELLE_DEV_SERVER is defined.
 */
#include "host/page_policy.hpp"

#include <gtest/gtest.h>

namespace ardelle::host {
namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PagePolicy, LocksBaseFormsAndPluginsAndNamesTheDevServerOnlyInDevelopmentBuilds) {
  const std::string policy = pagePolicy(app::defaultSettings());
  for (const char* directive :
       {"default-src 'self'", "base-uri 'none'", "form-action 'self'", "object-src 'none'"}) {
    EXPECT_TRUE(has(policy, directive)) << directive << " in " << policy;
  }
#ifdef ARDELLE_DEV_SERVER
  EXPECT_TRUE(developmentServerAllowed());
  EXPECT_TRUE(has(policy, "http://localhost:4000"));
#else
  EXPECT_FALSE(developmentServerAllowed());
  EXPECT_FALSE(has(policy, "localhost")) << policy;
  EXPECT_FALSE(has(policy, ":4000")) << policy;
#endif
}

}  // namespace
}  // namespace ardelle::host
