#pragma once
// Questions asked on the terminal by the plain commands.
#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace ardelle::cli {

// Where a plain command reads and writes. `interactive`: standard input is a
// terminal, so questions are shown and a password is read without echo;
// otherwise answers are read one per line, with no question shown.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool interactive = false;
};

// The next answer line (without its line break), nullopt at end of input.
// `secret`: on a terminal the typing is not echoed.
std::optional<std::string> ask(Console& console, const std::string& question, bool secret = false);

}  // namespace ardelle::cli
