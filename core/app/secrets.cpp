/*
 * Encrypts short secrets into marked text and back, under a random key kept in the desktop keyring
 * or in a private file. protect() prefers the keyring, falls back to the file, and writes a letter
 * for the place into the prefix; reveal() follows that letter to the same key. Both get keys
 * through keyFor(), which caches them in members guarded by mutex_, so its caller must hold the
 * lock.
 */
#include "core/app/secrets.hpp"

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/crypto/cipher.hpp"
#include "core/crypto/encoding.hpp"
#include "core/store/atomic_file.hpp"
#include "core/store/data_directory.hpp"

namespace ardelle::app {

using crypto::aes256GcmOpen;
using crypto::aes256GcmSeal;
using crypto::base64Decode;
using crypto::base64Encode;
using crypto::randomBytes;
using crypto::RandomSource;
using crypto::wipe;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
// The nonce is stored in front of the ciphertext and cut off by this size, so changing it would
// make secrets already protected unreadable.
constexpr std::size_t kNonceSize = 12;

// Holds the key as one line of Base64. An existing file is never replaced.
class KeyFile final : public KeyLocation {
 public:
  explicit KeyFile(fs::path file) : file_(std::move(file)) {}

  // The file is the last resort, so it is not probed; trouble shows up as a SecretError from
  // read() or store().
  bool available() override { return true; }

  std::optional<std::string> read() override {
    std::optional<std::string> text;
    bool tightened = false;
    try {
      text = store::readPrivateFile(file_, &tightened);
    } catch (const std::exception& e) {
      throw SecretError(std::string("cannot read the protection key: ") + e.what());
    }
    if (tightened) {
      // Refusing the key would lock the teacher out of every saved account for
      // a fault the program can mend; the exposure is reported instead.
      log::warn("[secrets] the protection key file " + file_.string() +
                " was readable by other users; it is now private to the user");
    }
    // nullopt means there is no key yet and lets keyFor() create one. Read errors and damage throw
    // instead, so they can't lead to a new key.
    if (!text) {
      return std::nullopt;
    }
    // store() ends the line with a newline that isn't part of the Base64.
    auto key = base64Decode(ardelle::text::trim(*text));
    wipe(*text);
    // A damaged key file is left alone: replacing it would make every secret
    // protected with it unreadable for good.
    if (!key || key->size() != kKeySize) {
      throw SecretError("the protection key file " + file_.string() + " is damaged");
    }
    return key;
  }

  // Returns the key that ended up in the file, which may not be the one passed in; callers must go
  // on with the returned one.
  std::string store(const std::string& key) override {
    std::string text = base64Encode(key) + "\n";
    bool created = false;
    try {
      created = store::createFileExclusively(file_, text, 0600);
    } catch (const std::exception& e) {
      wipe(text);
      throw SecretError(std::string("cannot create the protection key: ") + e.what());
    }
    wipe(text);
    if (created) {
      return key;
    }
    // Another process created it first: use theirs.
    auto existing = read();
    if (!existing) {
      throw SecretError("the protection key file vanished while being created");
    }
    return *existing;
  }

 private:
  fs::path file_;
};

}  // namespace

std::unique_ptr<KeyLocation> keyFile(fs::path file) {
  return std::make_unique<KeyFile>(std::move(file));
}

SecretProtector::SecretProtector(std::unique_ptr<KeyLocation> keyring,
                                 std::unique_ptr<KeyLocation> file, RandomSource random)
    : keyring_(std::move(keyring)), file_(std::move(file)), random_(std::move(random)) {}

// `create` is true only for protect(). When revealing, a missing key is an error, since a fresh
// one could not open an old secret.
std::string SecretProtector::keyFor(char where, bool create) {
  std::string& cached = where == 'k' ? keyringKey_ : fileKey_;
  // An empty string means the key has not been loaded yet.
  if (!cached.empty()) {
    return cached;
  }
  KeyLocation* location = where == 'k' ? keyring_.get() : file_.get();
  if (location == nullptr) {
    throw SecretError("no place to keep the protection key");
  }
  std::optional<std::string> key = location->read();
  if (!key) {
    if (!create) {
      throw SecretError("the key that protected this secret cannot be found");
    }
    std::string fresh = randomBytes(kKeySize, random_);
    key = location->store(fresh);
    wipe(fresh);
  }
  // The keyring's read() checks only that its text decodes, so the length is checked here before
  // the key is cached.
  if (key->size() != kKeySize) {
    throw SecretError("the protection key is damaged");
  }
  cached = *key;
  wipe(*key);
  return cached;
}

std::string SecretProtector::protect(const std::string& plain) {
  // Empty text stays empty and unmarked, and reveal() hands it back unchanged.
  if (plain.empty()) {
    return plain;
  }
  std::lock_guard lock(mutex_);
  char where = 'f';
  std::string key;
  // Once the keyring key is cached, the keyring is not probed again.
  if (!keyringKey_.empty() || (keyring_ && keyring_->available())) {
    try {
      // `where` changes only after the key is in hand, so a SecretError leaves it at 'f' and the
      // file is used. Nothing is cached then, so the next call tries the keyring again.
      key = keyFor('k', true);
      where = 'k';
    } catch (const SecretError& e) {
      log::warn(std::string("[secrets] desktop keyring unusable, using the key file: ") + e.what());
    }
  }
  if (where == 'f') {
    key = keyFor('f', true);
  }
  const std::string prefix = std::string(kProtectedPrefix) + where + ":";
  // Drawn anew for each secret: GCM loses its protection if a nonce is repeated under the same
  // key.
  const std::string nonce = randomBytes(kNonceSize, random_);
  // A 5-byte secret gives 12 + 5 + 16 = 33 bytes, so 44 Base64 characters after the prefix. The
  // prefix is also the associated data, so changing its letter makes opening fail.
  std::string out = prefix + base64Encode(nonce + aes256GcmSeal(key, nonce, plain, prefix));
  wipe(key);
  return out;
}

std::string SecretProtector::reveal(const std::string& text) {
  const std::string_view head = kProtectedPrefix;
  if (!text.starts_with(head)) {
    // Not ours, or an older version's: anything else that starts like ours is refused below.
    if (text.starts_with("ardelle-protected:")) {
      throw SecretError("protected secret in an unknown format");
    }
    return text;
  }
  // The length is tested first, so that both characters after the head exist when they are read.
  if (text.size() < head.size() + 2 || text[head.size() + 1] != ':' ||
      (text[head.size()] != 'k' && text[head.size()] != 'f')) {
    throw SecretError("protected secret in an unknown format");
  }
  const char where = text[head.size()];
  const std::string prefix = text.substr(0, head.size() + 2);
  auto bytes = base64Decode(std::string_view(text).substr(prefix.size()));
  // 12 bytes of nonce and 16 of tag are the least a sealed secret can have.
  if (!bytes || bytes->size() < kNonceSize + 16) {
    throw SecretError("protected secret is damaged");
  }
  std::string key;
  {
    // The lock covers only the key lookup; decryption works on a copy of the key, outside it.
    std::lock_guard lock(mutex_);
    key = keyFor(where, false);
  }
  auto plain = aes256GcmOpen(key, std::string_view(*bytes).substr(0, kNonceSize),
                             std::string_view(*bytes).substr(kNonceSize), prefix);
  wipe(key);
  if (!plain) {
    throw SecretError("protected secret is damaged or was made with another key");
  }
  return *plain;
}

// One instance for the whole process, built on first use, so that callers share the cached keys
// and the lock.
SecretProtector& secretProtector() {
  static SecretProtector protector(secretServiceKey(),
                                   keyFile(store::dataDirectory() / "secret.key"));
  return protector;
}

}  // namespace ardelle::app
