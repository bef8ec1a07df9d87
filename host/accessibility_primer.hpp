#pragma once
// Makes every web process of the program report its accessibility events, so
// that a screen reader started while the program is already open (turned on
// with its shortcut, or restarted after a crash) hears the pages.
//
// Why it is needed: a web process asks the accessibility registry once, as it
// starts, whether anything listens to accessibility events, and emits them only
// if so; afterwards it follows listeners coming and going through the
// registry's EventListenerRegistered/Deregistered broadcasts. With the
// web-process sandbox on, the process reaches the accessibility bus through
// the engine's filtering D-Bus proxy, and the rules WebKitGTK 2.50 gives that
// proxy put the signal's name where the registry's bus name belongs
// ("--broadcast=org.a11y.atspi.Registry.EventListenerRegistered=@/..."), so
// both broadcasts are dropped. A page whose process started before the screen
// reader never learns that it listens: the tree stays readable, but no focus
// or text event ever reaches the screen reader.
//
// What it does: just before each web process starts, it registers a listener
// for the event families a page emits; once that process has had ample time to
// read the registry, it withdraws them. The process keeps emitting (the
// withdrawal does not reach it either), so a screen reader started at any later
// time hears it. The sandbox stays on. The cost is a few D-Bus messages per
// focus or text change when nothing listens; the other applications of the
// desktop see the listener only for those few seconds. With an engine whose
// proxy passes the broadcasts, the withdrawal reaches the process and it simply
// follows the real listeners again.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "host/glib_ptr.hpp"

namespace ardelle::host {

class AccessibilityPrimer {
 public:
  // `context` must outlive the primer; its web processes are the ones primed.
  explicit AccessibilityPrimer(WebKitWebContext* context);
  ~AccessibilityPrimer();

  AccessibilityPrimer(const AccessibilityPrimer&) = delete;
  AccessibilityPrimer& operator=(const AccessibilityPrimer&) = delete;

 private:
  static void onWebProcessStarting(WebKitWebContext* context, gpointer self);
  static gboolean onHoldOver(gpointer self);
  bool connectToRegistry();
  void registerListeners();
  void withdrawListeners();

  WebKitWebContext* context_;
  GObjectPtr<GDBusConnection> bus_;  // the accessibility bus, kept for the program's life
  bool unavailable_ = false;         // no accessibility bus: nothing to prime
  bool registered_ = false;
  guint holdTimer_ = 0;
};

}  // namespace ardelle::host
