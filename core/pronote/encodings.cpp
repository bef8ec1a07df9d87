/*
 * Converts between C++ values and the text and JSON shapes used in requests and answers. Parsing
 * is strict: a date in no known form throws UnreachableError, and a bad list element throws
 * std::invalid_argument. The JSON overloads unwrap with typedInner and hand the string to the text
 * versions. Dates do not round-trip, since encodeRequestDate writes single digits that
 * decodePronoteDate refuses.
 */
#include "core/pronote/encodings.hpp"

#include <charconv>
#include <regex>
#include <stdexcept>

#include "core/common/text.hpp"
#include "core/pronote/errors.hpp"

namespace ardelle::pronote {
namespace {

// Called on regex groups of two or four digits, so std::stoi can neither fail nor overflow.
int toInt(const std::string& s) { return std::stoi(s); }

using text::trim;

long long parseInteger(const std::string& raw) {
  const std::string s(trim(raw));
  long long v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // std::from_chars accepts neither a leading plus nor spaces, so both are removed first. The ptr
  // test below refuses leftovers, as in "3x".
  if (!s.empty() && *first == '+') {
    ++first;
  }
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (s.empty() || ec != std::errc() || ptr != last) {
    throw std::invalid_argument("number list: \"" + s + "\" is not an integer");
  }
  return v;
}

LocalTime makeLocal(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  // ok() refuses days the calendar lacks, such as 31/02. Upper bounds are enough for the time,
  // since the callers pass digits without a sign.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) {
    throw UnreachableError("decodePronoteDate");
  }
  return local_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace

LocalTime decodePronoteDate(const std::string& text, const Clock& clock) {
  static const std::regex kDateOnly(R"((\d{2})/(\d{2})/(\d{4}))");
  static const std::regex kDateTime(R"((\d{2})/(\d{2})/(\d{4}) (\d{2}):(\d{2}):(\d{2}))");
  static const std::regex kShortForm(R"((\d{2})/(\d{2})/(\d{2}) (\d{2})h(\d{2}))");
  std::smatch m;
  if (std::regex_match(text, m, kDateOnly)) {
    return makeLocal(toInt(m[3]), toInt(m[2]), toInt(m[1]), 0, 0, 0);
  }
  if (std::regex_match(text, m, kDateTime)) {
    return makeLocal(toInt(m[3]), toInt(m[2]), toInt(m[1]), toInt(m[4]), toInt(m[5]), toInt(m[6]));
  }
  if (std::regex_match(text, m, kShortForm)) {
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(parisNow(clock))};
    // Integer division drops the last two digits: 2025 gives 2000, so "25" reads as 2025. With a
    // clock in 2199 it reads as 2125.
    const int century = static_cast<int>(today.year()) / 100 * 100;
    return makeLocal(century + toInt(m[3]), toInt(m[2]), toInt(m[1]), toInt(m[4]), toInt(m[5]), 0);
  }
  throw UnreachableError("decodePronoteDate");
}

LocalTime decodePronoteDate(const Json& value, const Clock& clock) {
  const Json inner = typedInner(value);
  if (!inner.is_string()) {
    throw UnreachableError("decodePronoteDate");
  }
  return decodePronoteDate(inner.get<std::string>(), clock);
}

std::string encodeRequestDate(LocalTime t) {
  using namespace std::chrono;
  // Flooring keeps the remainder from 0 up to 24 hours, even for dates before 1970.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  return std::to_string(static_cast<unsigned>(ymd.day())) + "/" +
         std::to_string(static_cast<unsigned>(ymd.month())) + "/" +
         std::to_string(static_cast<int>(ymd.year())) + " " + std::to_string(hms.hours().count()) +
         ":" + std::to_string(hms.minutes().count()) + ":" + std::to_string(hms.seconds().count());
}

std::vector<long long> parseNumberList(const std::string& raw) {
  const std::string text(trim(raw));
  std::vector<long long> out;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return out;
  }
  const std::string inner = text.substr(1, text.size() - 2);
  if (trim(inner).empty()) {
    return out;
  }
  size_t start = 0;
  // The test is <= because after a trailing comma start equals the size, and the empty last
  // element must still be parsed and refused. With no comma left, start ends one past the size and
  // the loop stops.
  while (start <= inner.size()) {
    size_t comma = inner.find(',', start);
    if (comma == std::string::npos) {
      comma = inner.size();
    }
    const std::string element = inner.substr(start, comma - start);
    const auto dots = element.find("..");
    if (dots != std::string::npos) {
      const long long from = parseInteger(element.substr(0, dots));
      const long long to = parseInteger(element.substr(dots + 2));
      // A server range is a handful of weeks or kinds; refuse absurd spans
      // rather than allocating without bound.
      if (to >= from && to - from > 100000) {
        throw std::invalid_argument("number list: range too long");
      }
      // A reversed range such as "5..3" adds nothing.
      for (long long v = from; v <= to; ++v) {
        out.push_back(v);
      }
    } else {
      out.push_back(parseInteger(element));
    }
    start = comma + 1;
  }
  return out;
}

std::vector<long long> parseNumberList(const Json& value) {
  const Json inner = typedInner(value);
  if (inner.is_string()) {
    return parseNumberList(inner.get<std::string>());
  }
  return {};
}

std::string encodeNumberRange(long long first, long long last) {
  if (first == last) {
    return "[" + std::to_string(first) + "]";
  }
  return "[" + std::to_string(first) + ".." + std::to_string(last) + "]";
}

std::string encodeNumberList(const std::vector<long long>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) {
      out += ",";
    }
    out += std::to_string(values[i]);
  }
  return out + "]";
}

int translateToWeekNumber(LocalTime date, LocalTime firstMonday) {
  using namespace std::chrono;
  const auto diff = date - firstMonday;
  // Flooring counts part of a day downwards: noon on the eve of firstMonday is day -1, not 0.
  const auto days = floor<std::chrono::days>(diff).count();
  // floor division, so that dates before the first Monday count down.
  const auto week = days >= 0 ? days / 7 : -((-days + 6) / 7);
  // Days 0 to 6 give week 1 and day 7 gives week 2. Days -1 to -7 give week 0, and day -8 gives 1
  // - 14 / 7 = -1.
  return static_cast<int>(1 + week);
}

Json entityRef(const std::string& id, int kind, const std::optional<std::string>& label) {
  Json j = Json::object();
  j["N"] = id;
  j["G"] = kind;
  if (label) {
    j["L"] = *label;
  }
  return j;
}

Json typedValue(int type, Json value) {
  Json j = Json::object();
  j["_T"] = type;
  j["V"] = std::move(value);
  return j;
}

Json typedInner(const Json& value) {
  if (value.is_object()) {
    auto it = value.find("V");
    if (it != value.end()) {
      return *it;
    }
    // A _T with no V counts as an absent value and gives null; an object with neither is returned
    // whole.
    return value.contains("_T") ? Json() : value;
  }
  return value;
}

void setDualCase(Json& object, const std::string& name, const Json& value) {
  object[name] = value;
  std::string twin = name;
  // Only ASCII a to z changes. With an empty name or another first character, the twin equals name
  // and the same member is written twice.
  if (!twin.empty() && twin[0] >= 'a' && twin[0] <= 'z') {
    twin[0] = static_cast<char>(twin[0] - 32);
  }
  object[twin] = value;
}

}  // namespace ardelle::pronote
