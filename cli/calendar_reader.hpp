/*
 * Parses calendar text into a tree of components and throws std::runtime_error at the first broken
 * rule. readCalendar works in two passes: it cuts the text at CRLF, checks each physical line and
 * joins the folded ones, then reads the logical lines with a stack of open components. Values stay
 * escaped in the tree, so a test that wants plain text passes them through unescapeText.
 */
#pragma once
// A strict iCalendar reader for the tests: it refuses what a calendar program
// might choke on (a bare line feed, a physical line over 75 octets, a fold
// inside a UTF-8 sequence, unbalanced BEGIN/END, a line without a value).
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ardelle::cli::testing {

struct CalendarProperty {
  std::string name;
  std::map<std::string, std::string> params;
  std::string value;  // as written (still escaped)
};

struct CalendarComponent {
  std::string name;
  std::vector<CalendarProperty> properties;
  // A vector of the type being defined is allowed here since C++17.
  std::vector<CalendarComponent> children;

  // Returns the first property of that exact name in this component, without searching the
  // children. The pointer is into `properties`, so it lasts only while that vector is unchanged.
  [[nodiscard]] const CalendarProperty* find(std::string_view n) const {
    for (const auto& p : properties) {
      if (p.name == n) {
        return &p;
      }
    }
    return nullptr;
  }
  // A missing property and an empty value both give an empty string; use find() to tell them
  // apart.
  [[nodiscard]] std::string value(std::string_view n) const {
    const auto* p = find(n);
    return p != nullptr ? p->value : std::string();
  }
};

inline bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0xA9 matches no case and gives 0, which is how a line starting in
    // mid-character is caught.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      return false;
    }
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

inline std::string unescapeText(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) {
      throw std::runtime_error("dangling backslash");
    }
    switch (v[i]) {
      case 'n':
      case 'N':
        out += '\n';
        break;
      case '\\':
      case ';':
      case ',':
        out += v[i];
        break;
      default:
        throw std::runtime_error(std::string("bad escape \\") + v[i]);
    }
  }
  return out;
}

inline CalendarComponent readCalendar(const std::string& text) {
  std::vector<std::string> logical;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      throw std::runtime_error("last line has no CRLF");
    }
    const std::string_view physical(text.data() + at, end - at);
    if (physical.find('\n') != std::string_view::npos ||
        physical.find('\r') != std::string_view::npos) {
      throw std::runtime_error("bare line break in: " + std::string(physical));
    }
    if (physical.size() > 75) {
      throw std::runtime_error("line over 75 octets: " + std::string(physical));
    }
    // Each physical line is checked before joining; once the pieces were joined, a split character
    // would look whole again.
    if (!validUtf8(physical)) {
      throw std::runtime_error("fold inside a UTF-8 sequence: " + std::string(physical));
    }
    if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
      if (logical.empty()) {
        throw std::runtime_error("continuation without a line");
      }
      // Only the one blank that marks the fold is removed; further blanks belong to the value.
      logical.back() += physical.substr(1);
    } else {
      logical.emplace_back(physical);
    }
    at = end + 2;
  }
  std::vector<CalendarComponent> stack;
  CalendarComponent root;
  bool done = false;
  for (const auto& line : logical) {
    if (done) {
      throw std::runtime_error("content after END:VCALENDAR");
    }
    // The first colon ends the name and parameters; later ones stay in the value.
    const size_t colon = line.find(':');  // no quoted parameter values are written
    if (colon == std::string::npos || colon == 0) {
      throw std::runtime_error("no value in: " + line);
    }
    CalendarProperty p;
    std::string head = line.substr(0, colon);
    p.value = line.substr(colon + 1);
    size_t semi = head.find(';');
    p.name = head.substr(0, semi);
    while (semi != std::string::npos) {
      const size_t next = head.find(';', semi + 1);
      // On the last parameter `next` is npos, so the count is huge and substr stops at the end of
      // `head`. "DTSTART;TZID=Europe/Paris" gives the name DTSTART and TZID mapped to
      // Europe/Paris.
      const std::string param = head.substr(semi + 1, next - semi - 1);
      const size_t eq = param.find('=');
      if (eq == std::string::npos) {
        throw std::runtime_error("bad parameter in: " + line);
      }
      p.params[param.substr(0, eq)] = param.substr(eq + 1);
      semi = next;
    }
    if (p.name == "BEGIN") {
      if (stack.empty() && p.value != "VCALENDAR") {
        throw std::runtime_error("does not start with BEGIN:VCALENDAR");
      }
      stack.push_back({p.value, {}, {}});
    } else if (p.name == "END") {
      if (stack.empty() || stack.back().name != p.value) {
        throw std::runtime_error("unbalanced END:" + p.value);
      }
      // A component joins its parent only when it closes, so its own children are already
      // complete.
      CalendarComponent c = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) {
        root = std::move(c);
        done = true;
      } else {
        stack.back().children.push_back(std::move(c));
      }
    } else {
      if (stack.empty()) {
        throw std::runtime_error("property outside VCALENDAR: " + line);
      }
      stack.back().properties.push_back(std::move(p));
    }
  }
  // Reached by empty input as well as by a calendar left open.
  if (!done) {
    throw std::runtime_error("no END:VCALENDAR");
  }
  return root;
}

}  // namespace ardelle::cli::testing
