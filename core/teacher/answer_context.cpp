#include "core/teacher/answer_context.hpp"

#include "core/pronote/answer_reader.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;

DateTime requireDate(const AnswerContext& ctx, const Json& object, std::string_view name,
                     std::string_view where) {
  const Json& v = *valueOf(&require(object, name, where));
  return ctx.decodeDate(v);
}

}  // namespace ardelle::teacher
