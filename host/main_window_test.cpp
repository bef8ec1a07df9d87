#include "host/main_window.hpp"

#include <gtest/gtest.h>

namespace ardelle::host {
namespace {

TEST(RecoveryUrl, KeepsThePageAndMarksItOnce) {
  const struct {
    const char* current;
    const char* expected;
  } cases[] = {
      {"app://localhost/", "app://localhost/?recovered=web-process"},
      {"app://localhost/grades?class=4B&service=Maths#top",
       "app://localhost/grades?class=4B&service=Maths&recovered=web-process"},
      // A second crash does not stack the mark.
      {"app://localhost/apercu?recovered=web-process",
       "app://localhost/apercu?recovered=web-process"},
      {"app://localhost/x?a=%26b", "app://localhost/x?a=%26b&recovered=web-process"},
      // Nothing else is ever loaded in the main window.
      {"https://example.org/", "app://localhost/?recovered=web-process"},
      {nullptr, "app://localhost/?recovered=web-process"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recoveryUrl(c.current), c.expected) << (c.current ? c.current : "(none)");
  }
}

}  // namespace
}  // namespace ardelle::host
