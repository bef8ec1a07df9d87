#pragma once
// The HTML the instance serves: the teacher page with its start record, and
// the CAS login form.
#include <optional>
#include <string>
#include <string_view>

#include "sim/wire.hpp"

namespace pronote_sim {

struct StartRecordOptions {
  int session = 0;
  Version version;
  Switches switches;
  std::string modulus;  // empty = no key in the page
  std::string exponent;
  std::string tokenNumber;  // CAS page: e
  std::string tokenKey;     // CAS page: f
  std::string establishment;
};

// The start record is written the way the instance's pages write it: single
// quotes, bare keys, over several lines with mixed white space.
std::string teacherPage(const StartRecordOptions& o);
// `execution`: the hidden single-use value the form posts back; `askCode`: a
// verification-code field besides the user name and password.
std::string casLoginPage(const std::string& service, const std::string& error,
                         const std::string& profile = "", const std::string& execution = "e1s1",
                         bool askCode = false);
std::string casChoicePage(const std::string& service);
// `selfSubmit`: the page posts its form itself; otherwise it waits for its button.
std::string casRelayPage(const std::string& assertion, const std::string& service,
                         bool selfSubmit = true);
std::string htmlEscape(const std::string& text);
// Percent-encodes everything but unreserved characters.
std::string urlEncode(std::string_view s);

}  // namespace pronote_sim
