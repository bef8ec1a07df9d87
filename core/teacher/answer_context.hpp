#pragma once
// What mapping an answer needs from the session it came from: how its dates
// read, which week they fall in, how attachments become links, and the
// instance's day grid. The requests build it from a live session; tests give
// fixed functions.
#include <functional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/channel.hpp"
#include "core/teacher/date_time.hpp"

namespace ardelle::teacher {

using pronote::FileLink;  // {kind, name, url, id}

struct AnswerContext {
  std::function<DateTime(const Json& text)>
      decodeDate;                           // a Pronote date text; throws when unreadable
  std::function<int(DateTime)> weekNumber;  // against the instance's first Monday
  std::function<FileLink(const Json& entry)> fileLink;  // {G, N, L, url}
  std::vector<std::string> endings;                     // end time of each block of a day, "9h55"
  int blocksPerDay = 0;
};

// decodeDate of a required member's text (the member itself or its V).
DateTime requireDate(const AnswerContext& ctx, const Json& object, std::string_view name,
                     std::string_view where);

}  // namespace ardelle::teacher
