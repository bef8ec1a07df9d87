#pragma once
// Start-up measurement (bench/startup): with ARDELLE_STARTUP_PROBE set, the
// main window reports once on standard output when the entry page's first
// script runs, as "startup-probe first-script <CLOCK_MONOTONIC microseconds>".
#include <webkit2/webkit2.h>

namespace ardelle::host {

bool startupProbeRequested();
void addStartupProbe(WebKitUserContentManager* ucm);

}  // namespace ardelle::host
