#include "core/common/error_kinds.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ardelle::errors {
namespace {

TEST(ErrorKinds, NamesAreUniqueAndTheCatalogueListsThemInOrder) {
  std::set<std::string_view> names;
  for (const Kind& k : kAllKinds) {
    EXPECT_TRUE(names.insert(k.name).second) << k.name << " is listed twice";
    EXPECT_TRUE(k.name.ends_with("Error")) << k.name;
  }
  const Json list = catalogue();
  ASSERT_EQ(list.size(), kAllKinds.size());
  EXPECT_EQ(list.front(), (Json{{"name", "PageUnavailableError"},
                                {"family", "pronote"},
                                {"message", "The requested page does not exist"}}));
  // A kind whose errors bring their own text has no message in the list.
  EXPECT_EQ(list.back(), (Json{{"name", "InternalError"}, {"family", "internal"}}));
}

}  // namespace
}  // namespace ardelle::errors
