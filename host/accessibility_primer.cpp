#include "host/accessibility_primer.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/log.hpp"

namespace ardelle::host {
namespace {

// The event families a page's process emits (AT-SPI Event.Object, .Window,
// .Document); a family name with an empty member and detail covers all of it.
constexpr std::array<const char*, 3> kEventFamilies = {"object:", "window:", "document:"};

// A web process reads the registry about a second after it is launched on a
// busy two-core machine; ten times that leaves room for a slow start.
constexpr guint kHoldSeconds = 10;

// Bus calls are made on the main loop as a web process starts: never wait long.
constexpr int kCallTimeoutMs = 1000;

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kRegistryInterface = "org.a11y.atspi.Registry";

std::string errorText(const GErrorPtr& error) { return error ? error->message : "unknown error"; }

// Where the accessibility bus is: given by the environment, else asked from
// the session bus's accessibility launcher (as the toolkit does). Empty when
// there is none.
std::string accessibilityBusAddress() {
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given != nullptr && *given != '\0') {
    return given;
  }
  GError* raw = nullptr;
  auto session = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!session) {
    log::info("[a11y] no session bus: " + errorText(error));
    return {};
  }
  raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  error.reset(raw);
  if (reply == nullptr) {
    log::info("[a11y] no accessibility bus: " + errorText(error));
    return {};
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string result = address != nullptr ? address : "";
  g_variant_unref(reply);
  return result;
}

// The toolkit's own switch for keeping a program off the accessibility bus.
bool accessibilityTurnedOff() {
  const char* value = std::getenv("NO_AT_BRIDGE");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

AccessibilityPrimer::AccessibilityPrimer(WebKitWebContext* context) : context_(context) {
  if (accessibilityTurnedOff()) {
    unavailable_ = true;
    return;
  }
  // Emitted in the UI process before each web process is launched.
  g_signal_connect(context_, "initialize-web-extensions",
                   G_CALLBACK(&AccessibilityPrimer::onWebProcessStarting), this);
}

AccessibilityPrimer::~AccessibilityPrimer() {
  g_signal_handlers_disconnect_by_data(context_, this);
  if (holdTimer_ != 0) {
    g_source_remove(holdTimer_);
  }
  // Closing the connection ends the registration, if one is still held.
}

void AccessibilityPrimer::onWebProcessStarting(WebKitWebContext* /*context*/, gpointer self) {
  auto* primer = static_cast<AccessibilityPrimer*>(self);
  if (!primer->connectToRegistry()) {
    return;
  }
  primer->registerListeners();
  // Every start keeps the listener for the whole hold, counted from the last.
  if (primer->holdTimer_ != 0) {
    g_source_remove(primer->holdTimer_);
  }
  primer->holdTimer_ = g_timeout_add_seconds(kHoldSeconds, &AccessibilityPrimer::onHoldOver, self);
}

gboolean AccessibilityPrimer::onHoldOver(gpointer self) {
  auto* primer = static_cast<AccessibilityPrimer*>(self);
  primer->holdTimer_ = 0;
  primer->withdrawListeners();
  return G_SOURCE_REMOVE;
}

bool AccessibilityPrimer::connectToRegistry() {
  if (unavailable_) {
    return false;
  }
  if (bus_) {
    return true;
  }
  const std::string address = accessibilityBusAddress();
  if (address.empty()) {
    unavailable_ = true;
    return false;
  }
  GError* raw = nullptr;
  bus_ = adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus_) {
    log::warn("[a11y] cannot reach the accessibility bus: " + errorText(error));
    unavailable_ = true;
    return false;
  }
  return true;
}

void AccessibilityPrimer::registerListeners() {
  if (registered_) {
    return;
  }
  // Synchronous on purpose: the registration must be in place before the new
  // process asks the registry, and a call here takes about a millisecond.
  for (const char* family : kEventFamilies) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), kRegistryName, kRegistryPath, kRegistryInterface, "RegisterEvent",
        g_variant_new("(s@ass)", family, g_variant_new_strv(nullptr, 0), ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
    GErrorPtr error(raw);
    if (reply == nullptr) {
      // A registry that refuses or does not answer is not asked again: each
      // try would hold up the start of a window.
      log::warn(std::string("[a11y] the registry refused the listener for ") + family + ": " +
                errorText(error));
      unavailable_ = true;
      break;
    }
    g_variant_unref(reply);
    registered_ = true;
  }
  if (registered_) {
    log::debug("[a11y] listening while a web process starts");
  }
}

void AccessibilityPrimer::withdrawListeners() {
  if (!registered_) {
    return;
  }
  for (const char* family : kEventFamilies) {
    g_dbus_connection_call(bus_.get(), kRegistryName, kRegistryPath, kRegistryInterface,
                           "DeregisterEvent", g_variant_new("(s)", family), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }
  registered_ = false;
  log::debug("[a11y] listener withdrawn");
}

}  // namespace ardelle::host
