/*
 * Builds the CSV text in memory, row by row. Every field goes through `row` and csvField, so
 * quoting and the formula guard are applied in one place. Columns are matched by position: the
 * heading, the student rows and the averages each follow the `assignments` array and add one field
 * per entry, readable or not. A missing list counts as empty, while a page that is not an object
 * is refused.
 */
#include "cli/csv.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <stdexcept>
#include <vector>

#include "cli/json_fields.hpp"

namespace ardelle::cli {
namespace {

// The empty list is static because a reference is returned; otherwise the reference points into
// `object`, which must outlive its use.
const Json& listAt(const Json& object, const char* name) {
  static const Json kEmpty = Json::array();
  auto it = object.find(name);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

std::string assignmentHeading(const Json& a) {
  std::string name = stringMember(a, "name");
  std::string heading = name.empty() ? "—" : name;
  const std::string date = stringMember(a, "date");
  if (!date.empty()) {
    heading += " (" + date + ")";
  }
  const std::string scale = stringMember(a, "scale");
  const std::string coefficient = stringMember(a, "coefficient");
  heading += " /" + (scale.empty() ? std::string("20") : scale) + " (x" +
             (coefficient.empty() ? std::string("1") : coefficient) + ")";
  return heading;
}

void row(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    out += i == 0 ? "" : ",";
    out += csvField(fields[i]);
  }
  out += "\r\n";
}

}  // namespace

std::string csvField(std::string_view raw) {
  // Names and headings come from the school's data: one that starts like a
  // formula ("=HYPERLINK(…)", "+…", "@…") would run in a spreadsheet that opens
  // the file, so it is written as text with a leading apostrophe. Grades and
  // averages ("-", "-2", "12,5") are left as they are.
  std::string guarded;
  const bool formula =
      !raw.empty() && (raw.front() == '=' || raw.front() == '+' || raw.front() == '@' ||
                       raw.front() == '\t' || raw.front() == '\r' ||
                       (raw.front() == '-' && raw.size() > 1 &&
                        std::string_view("0123456789.,").find(raw[1]) == std::string_view::npos));
  if (formula) {
    guarded = "'" + std::string(raw);
  }
  const std::string_view value = formula ? std::string_view(guarded) : raw;
  // Tested after the guard, so when both apply the apostrophe ends up inside the quotes.
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(value);
  }
  std::string out = "\"";
  for (char c : value) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  out += '"';
  return out;
}

std::optional<double> gradeNumber(const std::string& value) {
  // The whole string must match, with at most one separator, so replacing a single comma below is
  // enough for strtod.
  static const std::regex kPlain(R"(\s*-?\d+([.,]\d+)?\s*)");
  if (!std::regex_match(value, kPlain)) {
    return std::nullopt;
  }
  std::string v = value;
  if (auto comma = v.find(','); comma != std::string::npos) {
    v[comma] = '.';
  }
  return std::strtod(v.c_str(), nullptr);
}

// Entries that are not numbers count neither in the sum nor in the divisor: "Abs", "N.Not", "15"
// and "" average to 15.0.
std::string classAverage(const Json& grades) {
  double sum = 0;
  int n = 0;
  for (const auto& g : grades) {
    if (!g.is_object()) {
      continue;
    }
    if (auto v = gradeNumber(stringMember(g, "value"))) {
      sum += *v;
      ++n;
    }
  }
  if (n == 0) {
    return "-";
  }
  // Half away from zero at one decimal, as the screen rounds.
  const double rounded = std::round(sum / n * 10) / 10;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", rounded);
  return buf;
}

std::string gradePageToCsv(const Json& page) {
  if (!page.is_object()) {
    throw std::runtime_error("la page de notes reçue est illisible");
  }
  const Json& assignments = listAt(page, "assignments");
  std::string out;
  std::vector<std::string> heading{"Élève"};
  for (const auto& a : assignments) {
    heading.push_back(a.is_object() ? assignmentHeading(a) : "—");
  }
  row(out, heading);

  // Each assignment's grades by student id.
  std::vector<std::map<std::string, std::string>> byStudent;
  for (const auto& a : assignments) {
    // A map is added even for an unreadable assignment, to keep `byStudent` in step with the
    // heading.
    auto& grades = byStudent.emplace_back();
    if (a.is_object()) {
      for (const auto& g : listAt(a, "grades")) {
        if (g.is_object()) {
          // If a student id appears twice in one assignment, the later grade wins.
          grades[stringMember(g, "studentId")] = stringMember(g, "value");
        }
      }
    }
  }
  for (const auto& s : listAt(page, "students")) {
    if (!s.is_object()) {
      continue;
    }
    std::vector<std::string> fields{stringMember(s, "name")};
    const std::string id = stringMember(s, "id");
    for (const auto& grades : byStudent) {
      auto it = grades.find(id);
      // A student without a grade still gets an empty field, or the grades after it would shift
      // one column left.
      fields.push_back(it != grades.end() ? it->second : std::string());
    }
    row(out, fields);
  }
  std::vector<std::string> averages{"Moyenne de classe"};
  for (const auto& a : assignments) {
    averages.push_back(a.is_object() ? classAverage(listAt(a, "grades")) : "-");
  }
  row(out, averages);
  return out;
}

}  // namespace ardelle::cli
