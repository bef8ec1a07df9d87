// The protection key in the desktop's Secret Service, through libsecret. Every
// call is bounded in time: with no keyring daemon (a bare session, CI) or a
// keyring waiting on an unlock prompt, the caller falls back instead of hanging.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "core/app/secrets.hpp"
#include "core/crypto/encoding.hpp"

namespace ardelle::app {

using crypto::base64Decode;
using crypto::base64Encode;
using crypto::wipe;
namespace {

constexpr auto kCallLimit = std::chrono::seconds(5);
constexpr int kBusCallTimeoutMs = 2000;
constexpr const char* kAttribute = "purpose";
constexpr const char* kAttributeValue = "token-protection";

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

struct SecretPasswordDeleter {
  void operator()(gchar* p) const { secret_password_free(p); }
};

const SecretSchema* schema() {
  // Built once and kept for the life of the process.
  static SecretSchema* s = secret_schema_new("com.ardelle.app.secret-key", SECRET_SCHEMA_NONE,
                                             kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return s;
}

// Cancels `cancellable` when the call it guards runs past the limit; the
// watcher thread is joined when the guard goes out of scope.
class CallDeadline {
 public:
  explicit CallDeadline(GCancellable* cancellable)
      : watcher_([this, cancellable] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, kCallLimit, [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;  // last: started once the members above exist
};

std::string describe(const GErrorPtr& e) { return e ? e->message : "unknown error"; }

class SecretServiceKey final : public KeyLocation {
 public:
  bool available() override {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
    // Without an explicit bus, GLib may try to autolaunch one: not wanted here.
    if (address == nullptr || address[0] == '\0') {
      return false;
    }
    GError* raw = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) {
      return false;
    }
    raw = nullptr;
    std::unique_ptr<GVariant, GVariantDeleter> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &raw));
    error.reset(raw);
    if (!reply) {
      return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
  }

  std::optional<std::string> read() override {
    GPtr<GCancellable> cancellable(g_cancellable_new());
    GError* raw = nullptr;
    std::unique_ptr<gchar, SecretPasswordDeleter> stored;
    {
      CallDeadline deadline(cancellable.get());
      stored.reset(secret_password_lookup_sync(schema(), cancellable.get(), &raw, kAttribute,
                                               kAttributeValue, nullptr));
    }
    GErrorPtr error(raw);
    if (error) {
      throw SecretError("desktop keyring did not answer: " + describe(error));
    }
    if (!stored) {
      return std::nullopt;
    }
    auto key = base64Decode(stored.get());
    if (!key) {
      throw SecretError("the protection key in the desktop keyring is damaged");
    }
    return key;
  }

  std::string store(const std::string& key) override {
    if (auto existing = read()) {
      return *existing;
    }
    std::string text = base64Encode(key);
    GPtr<GCancellable> cancellable(g_cancellable_new());
    GError* raw = nullptr;
    gboolean ok = FALSE;
    {
      CallDeadline deadline(cancellable.get());
      ok = secret_password_store_sync(
          schema(), SECRET_COLLECTION_DEFAULT, "Ardelle: protection of saved Pronote tokens",
          text.c_str(), cancellable.get(), &raw, kAttribute, kAttributeValue, nullptr);
    }
    wipe(text);
    GErrorPtr error(raw);
    if (ok == FALSE) {
      throw SecretError("desktop keyring refused the key: " + describe(error));
    }
    // Read back: if another process stored its key at the same moment, both
    // agree on whichever the keyring kept.
    auto kept = read();
    if (!kept) {
      throw SecretError("desktop keyring lost the key just stored");
    }
    return *kept;
  }
};

}  // namespace

std::unique_ptr<KeyLocation> secretServiceKey() { return std::make_unique<SecretServiceKey>(); }

}  // namespace ardelle::app
