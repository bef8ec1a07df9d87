#include "cli/terminal.hpp"

#include <termios.h>
#include <unistd.h>

namespace ardelle::cli {
namespace {

// Turns the terminal's echo off for its lifetime. Whatever was typed before
// it took effect is dropped (it would have been echoed); what is typed after
// is kept, through to the restore.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> ask(Console& console, const std::string& question, bool secret) {
  std::string line;
  bool got = false;
  if (secret && console.interactive) {
    // Echo goes off before the question shows: an answer typed as soon as it
    // appears is neither echoed nor thrown away.
    EchoOff quiet;
    console.err << question << std::flush;
    got = static_cast<bool>(std::getline(console.in, line));
  } else {
    if (console.interactive) {
      console.err << question << std::flush;
    }
    got = static_cast<bool>(std::getline(console.in, line));
  }
  if (!got) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace ardelle::cli
