#include "core/bridge/call_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ardelle::bridge {
namespace {

TEST(CallMessage, ReadsACall) {
  const auto r = readCallMessage(R"({"id":7,"cmd":"store_get","args":{"key":"a"}})");
  ASSERT_TRUE(std::holds_alternative<CallMessage>(r));
  const auto& call = std::get<CallMessage>(r);
  EXPECT_EQ(call.id, 7);
  EXPECT_EQ(call.cmd, "store_get");
  EXPECT_EQ(call.args, Json({{"key", "a"}}));
  EXPECT_EQ(std::get<CallMessage>(readCallMessage(R"({"cmd":"x"})")).args, Json::object());
}

TEST(CallMessage, HostileOrMalformedTextIsRefusedWithAReason) {
  // A call whose arguments nest 70 000 levels deep: refused as JSON input,
  // before any recursive walk of the arguments could overflow the stack.
  const std::string deep = R"({"id":1,"cmd":"store_set","args":{"value":)" +
                           std::string(70000, '[') + std::string(70000, ']') + "}}";
  struct Case {
    std::string text;
    Json id;
    Json reasonKind;  // the kind of a structured refusal, else null
  };
  const Case cases[] = {
      {deep, nullptr, "JsonInputError"}, {"{\"id\":1,", nullptr, "JsonInputError"},
      {"[1,2]", nullptr, nullptr},       {R"({"id":3,"cmd":12})", 3, nullptr},
      {R"({"id":"a"})", "a", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = readCallMessage(c.text);
    ASSERT_TRUE(std::holds_alternative<CallRefusal>(r)) << c.text.substr(0, 40);
    const auto& refusal = std::get<CallRefusal>(r);
    EXPECT_EQ(refusal.id, c.id);
    if (c.reasonKind.is_null()) {
      EXPECT_TRUE(refusal.reason.is_string());
    } else {
      EXPECT_EQ(refusal.reason.value("kind", ""), c.reasonKind);
    }
  }
}

}  // namespace
}  // namespace ardelle::bridge
