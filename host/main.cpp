// ardelle: the desktop program. Opens the main window on the bundled front
// end and serves it the core's commands; a second launch raises that window.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/common/log.hpp"
#include "core/store/data_directory.hpp"
#include "host/app_host.hpp"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: ardelle [--automation]\n"
               "  --automation  let a WebDriver session (WebKitWebDriver) drive the main window\n"
               "ARDELLE_LOG=debug|info|warn|error writes the program's log to standard error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  ardelle::log::configureFromEnvironment();
  // An older version, or the user, may have left the data directory open to others.
  ardelle::store::tightenDataDirectory();
  ardelle::host::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "ardelle: unknown option %s\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "ardelle: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
    return 1;
  }
  try {
    return ardelle::host::runApplication(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ardelle: cannot start: %s\n", e.what());
    return 1;
  }
}
