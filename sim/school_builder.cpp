#include "sim/school_builder.hpp"

namespace pronote_sim {
namespace {

Json defaultBlocks() {
  static const char* kBlocks[][2] = {{"08h00", "08h55"}, {"09h00", "09h55"}, {"10h10", "11h05"},
                                     {"11h10", "12h05"}, {"12h10", "13h05"}, {"13h30", "14h25"},
                                     {"14h30", "15h25"}, {"15h40", "16h35"}, {"16h40", "17h35"},
                                     {"17h40", "18h35"}};
  Json out = Json::array();
  for (const auto& b : kBlocks) out.push_back({{"start", b[0]}, {"end", b[1]}});
  return out;
}

Json defaultPeriods(const Day& firstMonday) {
  int y = firstMonday.month >= 8 ? firstMonday.year : firstMonday.year - 1;
  return Json::array({
      {{"id", "P1"},
       {"name", "Trimestre 1"},
       {"start", Day{y, 9, 1}.text()},
       {"end", Day{y, 11, 30}.text()}},
      {{"id", "P2"},
       {"name", "Trimestre 2"},
       {"start", Day{y, 12, 1}.text()},
       {"end", Day{y + 1, 2, 28}.text()}},
      {{"id", "P3"},
       {"name", "Trimestre 3"},
       {"start", Day{y + 1, 3, 1}.text()},
       {"end", Day{y + 1, 7, 4}.text()}},
  });
}

}  // namespace

Json buildSchool(const Json& fixture, const Day& firstMonday, const Day& today) {
  (void)today;
  Json s = fixture.is_object() ? fixture : Json::object();
  if (!s.contains("blocks")) s["blocks"] = defaultBlocks();
  if (!s.contains("periods")) s["periods"] = defaultPeriods(firstMonday);
  return s;
}

}  // namespace pronote_sim
